// The server's WebSocket (RFC 6455) library, server side: contexts that own
// listening sockets and the connections accepted on them, TLS through
// OpenSSL, the upgrade handshake, frame reading and writing, closing.
//
// The library has no thread, no event loop and no lock per connection: its
// caller reads a connection on one thread and keeps every other call on that
// connection (writes, closing) from overlapping with it.
//
// Results: 1 or 0 for set-up calls; byte counts with -1 for failure and -2
// for would-block (errno EAGAIN) for reads and writes.
#pragma once

#include "wslib/WsConn.h"
#include "wslib/WsConnOpts.h"
#include "wslib/WsCtx.h"
#include "wslib/WsFrameReader.h"
#include "wslib/WsFrameWriter.h"
#include "wslib/WsHandshake.h"
#include "wslib/WsListener.h"
#include "wslib/WsMsg.h"
#include "wslib/WsSocket.h"
#include "wslib/WsTls.h"
