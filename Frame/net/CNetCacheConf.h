#pragma once

// The switches that select what a packet cache does.
struct CNetCacheConf {
  bool BIdleKeepalive = false;  // keepalive back when the connection sent nothing for 2000 ms
  bool BRecvThread = false;     // deliver through the receive queue and thread
  bool BSendQueue = false;      // send through the send worker; match acks and answers
  bool BRuleMap = false;        // (with BSendQueue) keep packets by identity under their rules
  bool BSendAck = false;        // acknowledge every received packet (command 0xFFFE)
  bool BDropRepeat = false;     // (with BRecvThread) drop repeats of the last 20 queued packets
  bool BSendThread = false;     // read by builds that can run the send worker on a timer
};
