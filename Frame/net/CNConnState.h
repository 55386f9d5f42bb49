#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// States of a connection.
enum ENConnState : int32_t {
  ENConnState_Disconnected = 0,
  ENConnState_Connecting = 1,
  ENConnState_Connected = 2,
  ENConnState_Disconnecting = 3,
};

// "Disconnected", "Connecting", "Connected", "Disconnecting"; "UnKnown"
// (int forms: -1) else.
std::string ENConnStateName(uint32_t value);
std::string ENConnStateName(ENConnState value);
int ENConnStateName(uint32_t value, std::string& name);
int ENConnStateName(ENConnState value, std::string& name);

// A connection state guarded by its own mutex; every check-and-set runs
// entirely under it.
class CNConnState {
public:
  CNConnState() = default;
  virtual ~CNConnState() = default;

  bool Is(int32_t state);
  bool IsNot(int32_t state);
  void Set(int32_t state);
  int32_t Get();
  // false when already in the new state; else sets it.
  bool Change(int32_t state);
  // false when the state is unwanted; else sets the new state.
  bool SetIfNot(int32_t unwanted, int32_t state);
  // false unless the state is expected; else sets the new state.
  bool CompareSet(int32_t expected, int32_t state);
  bool IsConnected();

private:
  std::mutex m_mutex;
  int32_t m_state = ENConnState_Disconnected;
};
