/*
 * Pins the exact Spanish wording that linkFailureText and libsshFailureText produce. One test
 * walks the whole enum and checks general properties of each text; the other two are table-driven,
 * with a data slot filling rows that its partner compares as whole strings. The libssh rows feed
 * in English messages and show which parts are translated, quoted or dropped. A change of wording
 * therefore has to be made in these tables too.
 */
#include "channel/link_failures.h"

#include <QRegularExpression>
#include <QTest>

// Lets QTest store the enum in a table column and QFETCH read it back under the same type.
Q_DECLARE_METATYPE(LinkFailure)

class TestLinkFailures : public QObject
{
    Q_OBJECT

private slots:
    void everyFailureHasASpanishReason();
    // Qt Test pairs a slot with its table by the _data suffix, so the two must be renamed
    // together.
    void detailsAreFilledIn_data();
    void detailsAreFilledIn();
    void libsshTexts_data();
    void libsshTexts();
};

// No failure is left without a text, none keeps a placeholder once given its details, and none reads as English.
void TestLinkFailures::everyFailureHasASpanishReason()
{
    // Case-sensitive whole words: "error" is Spanish too, yet a text using it in lower case fails
    // here, while "Error" passes.
    const QRegularExpression english(QStringLiteral(R"(\b(the|was|is|of|server|error|failed|closed)\b)"));
    // Relies on the enum's values being consecutive and on these two staying first and last; an
    // enumerator added after StatusFailure would go untested.
    for (int value = int(LinkFailure::ConnectionClosed); value <= int(LinkFailure::StatusFailure); ++value) {
        // Two details are the most any enumerator documents, so a text that used %3 would keep its
        // percent sign and fail below.
        const QString text = linkFailureText(LinkFailure(value), {QStringLiteral("x"), QStringLiteral("y")});
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(value)));
        QVERIFY2(!text.contains(u'%'), qPrintable(text));
        QVERIFY2(!english.match(text).hasMatch(), qPrintable(text));
    }
}

void TestLinkFailures::detailsAreFilledIn_data()
{
    QTest::addColumn<LinkFailure>("failure");
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no details") << LinkFailure::ConnectionClosed << QStringList() << u"la conexión se cerró"_qs;
    QTest::newRow("two numbers")
        << LinkFailure::PacketTooLarge << QStringList{u"1416128883"_qs, u"262144"_qs}
        << u"el servidor envió un paquete de 1416128883 bytes, más de los 262144 admitidos"_qs;
    // The quoted %1 must come out untouched: text filled in from a detail is not itself searched
    // for placeholders.
    QTest::newRow("a quoted line holding a placeholder itself")
        << LinkFailure::ShellPrinted << QStringList{u"100%1 sure"_qs}
        << u"el servidor no arrancó SFTP; la shell de la cuenta escribió en su lugar: «100%1 sure»"_qs;
    QTest::newRow("the operating system's text kept")
        << LinkFailure::SocketFailed << QStringList{u"Connection reset by peer"_qs}
        << u"fallo de la conexión: Connection reset by peer"_qs;
}

void TestLinkFailures::detailsAreFilledIn()
{
    QFETCH(LinkFailure, failure);
    QFETCH(QStringList, details);
    QFETCH(QString, expected);
    QCOMPARE(linkFailureText(failure, details), expected);
}

void TestLinkFailures::libsshTexts_data()
{
    QTest::addColumn<QString>("libssh");
    QTest::addColumn<QString>("expected");
    // Shares the "Socket error: " prefix with the system text row below, but must give the
    // server-closed reason instead of quoting "disconnected".
    QTest::newRow("peer gone") << u"Socket error: disconnected"_qs << u"el servidor cerró la conexión"_qs;
    QTest::newRow("closed without a goodbye")
        << u"Connection correctly closed but no disconnect message"_qs << u"el servidor cerró la conexión"_qs;
    QTest::newRow("system text kept")
        << u"Socket error: Connection reset by peer"_qs << u"fallo de la conexión: Connection reset by peer"_qs;
    // The numeric reason code goes and the server's words stay: "2:Too many..." becomes "Too
    // many...".
    QTest::newRow("server's goodbye kept")
        << u"Received SSH_MSG_DISCONNECT: 2:Too many authentication failures"_qs
        << u"el servidor terminó la conexión: Too many authentication failures"_qs;
    QTest::newRow("server's goodbye, older wording")
        << u"Received SSH_MSG_DISCONNECT 11:bye"_qs << u"el servidor terminó la conexión: bye"_qs;
    QTest::newRow("channel closed") << u"Remote channel is closed."_qs << u"el servidor cerró el canal"_qs;
    QTest::newRow("channel closed, no stop") << u"Remote channel is closed"_qs << u"el servidor cerró el canal"_qs;
    QTest::newRow("channel refused")
        << u"Channel opening failure: channel 43 error (1) open failed"_qs
        << u"el servidor no abrió el canal de la sesión: open failed"_qs;
    QTest::newRow("subsystem refused")
        << u"Channel request subsystem failed"_qs << u"el servidor rechazó la petición «subsystem» del canal"_qs;
    // The kind of algorithm stays in libssh's words and the server's list is quoted, but the
    // client's list is dropped.
    QTest::newRow("no common cipher")
        << u"kex error : no match for method encryption client->server: server [3des-cbc], client [aes128-ctr]"_qs
        << u"el servidor no ofrece ningún algoritmo de encryption client->server que la aplicación admita "
           u"(ofrece 3des-cbc)"_qs;
    QTest::newRow("not an SSH server")
        << u"Protocol mismatch: HTTP/1.1 400 Bad Request"_qs << u"el servidor no habla SSH (HTTP/1.1 400 Bad Request)"_qs;
    // The override is deleted without leaving a space, so the two halves join as "cuentafdp.exe".
    QTest::newRow("goodbye with a right-to-left override")
        << u"Received SSH_MSG_DISCONNECT: 2:cuenta\u202Efdp.exe"_qs
        << u"el servidor terminó la conexión: cuentafdp.exe"_qs;
    // The CR and LF collapse into one space, while the isolates and the bell vanish, leaving just
    // the space before "luego".
    QTest::newRow("goodbye over lines, with an isolate and a bell")
        << u"Received SSH_MSG_DISCONNECT: 11:adiós\r\n\u2066hasta\u2069\x07 luego"_qs
        << u"el servidor terminó la conexión: adiós hasta luego"_qs;
    // U+E0041 takes two UTF-16 units, so a filter that looked at single QChars would see
    // surrogates and miss it.
    QTest::newRow("banner with format characters, one outside the first plane")
        << u"Protocol mismatch: HTTP\u200B/1.1\u202B 400\u00AD\U000E0041"_qs << u"el servidor no habla SSH (HTTP/1.1 400)"_qs;
    QTest::newRow("damaged packet") << u"HMAC error"_qs << u"los datos del servidor llegaron dañados"_qs;
    QTest::newRow("unknown text labelled, never bare")
        << u"Something new went wrong"_qs << u"fallo del protocolo SSH (Something new went wrong)"_qs;
}

void TestLinkFailures::libsshTexts()
{
    QFETCH(QString, libssh);
    QFETCH(QString, expected);
    QCOMPARE(libsshFailureText(libssh), expected);
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestLinkFailures)
#include "link_failures_test.moc"
