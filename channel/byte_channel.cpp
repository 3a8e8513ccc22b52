#include "channel/byte_channel.h"

// The interface's moc output and vtable live in this one translation unit.
