#pragma once

#include <QPointer>

class SftpTransport;

// The requests of one operation whose caller may give it up, such as a listing asked for ahead that is no longer
// needed. Made anywhere, then used on the client's thread only.
class SftpRequestGroup
{
public:
    // Forgets the group's requests: those not sent yet are dropped, the replies of those sent are dropped when they
    // come (a file handle one of them yields is closed), and the operation fails at once with SftpAbandoned. Later
    // requests of the group fail the same way, except closing a handle. The connection is left as it is.
    void abandon();
    bool isAbandoned() const { return m_abandoned; }

private:
    friend class SftpTransport;

    QPointer<SftpTransport> m_transport; // where the group's requests went
    bool m_abandoned = false;
};
