#include "net/CNConnState.h"

namespace {
const char* const kNames[] = {"Disconnected", "Connecting", "Connected", "Disconnecting"};
}

int ENConnStateName(uint32_t value, std::string& name) {
  if (value < sizeof(kNames) / sizeof(kNames[0])) {
    name = kNames[value];
    return 0;
  }
  name = "UnKnown";
  return -1;
}

int ENConnStateName(ENConnState value, std::string& name) {
  return ENConnStateName(static_cast<uint32_t>(value), name);
}

std::string ENConnStateName(uint32_t value) {
  std::string name;
  ENConnStateName(value, name);
  return name;
}

std::string ENConnStateName(ENConnState value) {
  return ENConnStateName(static_cast<uint32_t>(value));
}

bool CNConnState::Is(int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state == state;
}

bool CNConnState::IsNot(int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state != state;
}

void CNConnState::Set(int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = state;
}

int32_t CNConnState::Get() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

bool CNConnState::Change(int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state == state) {
    return false;
  }
  m_state = state;
  return true;
}

bool CNConnState::SetIfNot(int32_t unwanted, int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state == unwanted) {
    return false;
  }
  m_state = state;
  return true;
}

bool CNConnState::CompareSet(int32_t expected, int32_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != expected) {
    return false;
  }
  m_state = state;
  return true;
}

bool CNConnState::IsConnected() { return Is(ENConnState_Connected); }
