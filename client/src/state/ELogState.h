#pragma once

// The client's login state.
enum ELogState : int {
  ELogState_LoginDone = 1,
  ELogState_LoginWait = 2,
  ELogState_LogoutDone = 3,
  ELogState_LogoutWait = 4,
};
