#pragma once

// Codes and texts the connection layer reports through its loss callbacks.
namespace ClientCodes {
constexpr int kServerDisconnect = 4;
constexpr const char* kServerDisconnectText = "Server To Disconnect!";
constexpr int kKeepaliveTimeout = 9;
constexpr const char* kKeepaliveTimeoutText = "Keepalive Timeout!";
constexpr int kUdpInput = 13;
constexpr const char* kUdpInputText = "Udp InputData Failed!";
constexpr int kUdpRecv = 14;
constexpr const char* kUdpRecvText = "Udp Process RecvData Failed!";
constexpr int kUdpSend = 15;
constexpr const char* kUdpSendText = "Udp SendData Failed!";
constexpr int kTcpSend = 17;
constexpr const char* kTcpSendText = "Tcp SendData Failed!";
constexpr int kTcpRecv = 18;
constexpr const char* kTcpRecvText = "Tcp Process RecvData Failed!";
constexpr int kWsSend = 19;
constexpr const char* kWsSendText = "WS SendData Failed!";
constexpr int kWsRecv = 20;
constexpr const char* kWsRecvText = "WS Process RecvData Failed!";
}  // namespace ClientCodes
