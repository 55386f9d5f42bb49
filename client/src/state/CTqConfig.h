#pragma once

// Process-wide timing of the client.
class CTqConfig {
public:
  virtual ~CTqConfig() = default;
  static CTqConfig* GetInstance();

  int LoginWaitMsec = 3000;   // login answer wait; lower bound of ReconnectMsec
  int LogoutWaitMsec = 3000;  // logout answer wait
};
