// Writes a starting corpus for FrameStreamFuzz: streams of valid packets
// built by the codec, one file each.

#include <cstdio>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"
#include "net/CNetCache.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"

namespace {

std::string Bytes(const CZDataBufPtr& b) {
  return std::string(reinterpret_cast<const char*>(b->Data), b->Length);
}

bool WriteSeed(const std::string& dir, const std::string& name, char sel, const std::string& stream) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  std::fputc(sel, f);
  std::fwrite(stream.data(), 1, stream.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  CSigPkg* codec = CSigPkg::GetInstance();
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  std::string all;
  bool ok = true;

  auto login = std::make_shared<CSigLoginReq>();
  login->UserId = "u1";
  login->UserName = "name";
  login->DeviceType = 1;
  login->TimeLogin = 1700000000000ull;
  ok &= codec->BuildLoginReq(idx, login, pkg) == 0;
  ok &= WriteSeed(dir, "login_req", 0, Bytes(pkg));
  all += Bytes(pkg);

  auto msg = std::make_shared<CSigMessage>();
  msg->SenderId = "a";
  msg->RecverId = "g";
  msg->Content = std::string("\x00\x01\xff", 3);
  msg->MsgType = 2;
  msg->SrvType = 1001;
  msg->BMsgBinary = true;
  idx = CNetPkgIdx();
  ok &= codec->BuildMessage(idx, msg, pkg) == 0;
  ok &= WriteSeed(dir, "message", 28, Bytes(pkg));
  all += Bytes(pkg);

  auto list = std::make_shared<CSigGUserListRsp>();
  list->GroupId = "g";
  for (int i = 0; i < 3; ++i) {
    auto u = std::make_shared<CGUserInfo>();
    u->UserId = "m" + std::to_string(i);
    u->TimeGJoin = 5;
    list->GUserInfo.push_back(u);
  }
  idx = CNetPkgIdx();
  ok &= codec->BuildGUserListRsp(idx, list, pkg) == 0;
  ok &= WriteSeed(dir, "guser_list_rsp", 17, Bytes(pkg));
  all += Bytes(pkg);

  auto obtain = std::make_shared<CSigMsgObtainRsp>();
  auto info = std::make_shared<CMsgInfo>();
  info->Content = "hello";
  info->TimeCreate = 9;
  obtain->MsgInfo.push_back(info);
  idx = CNetPkgIdx();
  ok &= codec->BuildMsgObtainRsp(idx, obtain, pkg) == 0;
  all += Bytes(pkg);

  idx = CNetPkgIdx();
  CNetConn::BuildKeepalive(idx, pkg);
  all += Bytes(pkg);
  CNetCache::BuildAck(idx, pkg);
  all += Bytes(pkg);

  ok &= WriteSeed(dir, "stream_mixed", 1, all);
  ok &= WriteSeed(dir, "stream_mixed_bytewise", 0, all);
  // A bad length in the middle of a stream.
  ok &= WriteSeed(dir, "stream_bad_len", 4, all.substr(0, 40) + std::string("\x05\x00\x00\x00", 4) + all);
  return ok ? 0 : 1;
}
