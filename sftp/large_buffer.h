#pragma once

#include <QByteArray>

// An empty byte array with room for `capacity` bytes, for a whole file that is about to arrive. On Linux the
// room is backed by huge pages where the kernel allows it: filling hundreds of megabytes page by page costs a
// page fault every 4 KiB, which under virtualisation takes longer than receiving and decrypting the bytes.
QByteArray reserveLargeBuffer(qsizetype capacity);

// Asks for huge pages behind a large allocation that is about to be filled, for the same reason; a hint that
// changes nothing where it is not honoured.
void preferHugePages(void *begin, qsizetype length);
