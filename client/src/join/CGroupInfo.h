#pragma once

#include <string>

// One remembered group of the client.
struct CGroupInfo {
  std::string GroupId;
  std::string GUExtInfo;  // member extension information sent with the join
  bool Confirmed = false; // the server confirmed the membership
};
