#pragma once

// Keeps the audio player off any HTTP proxy. GStreamer sends even its requests to 127.0.0.1, the source's
// unguessable path included, to the proxy that http_proxy names, whatever no_proxy says; nothing else in the app
// speaks HTTP. Call it before any thread starts: the environment is shared by the whole process.
void keepPlayerOffProxies();
