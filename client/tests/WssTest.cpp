// The WebSocket transport over TLS (NetProto 5) against the real Signalling's
// wss listener, with certificates from a certificate authority made for the
// test: a login goes through only when the server's certificate chains to
// the authority the client trusts and carries the name the client expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ClientHarness.h"
#include "RequireTool.h"
#include "SignallingProcess.h"
#include "base/ZTime.h"

namespace {

bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

bool HaveOpenssl() { return Run("openssl version"); }

// A folder with two authorities and two server certificates of the first:
// server.pem for 127.0.0.1 (and localhost), other.pem for other.example only.
struct TestPki {
  std::string Dir;

  bool Make() {
    char tmpl[] = "/tmp/tessel-wss-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      return false;
    }
    Dir = tmpl;
    return Authority("ca") && Authority("ca2") && Server("server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost") &&
           Server("other", "other.example", "DNS:other.example");
  }

  std::string File(const std::string& name) const { return Dir + "/" + name; }

  ~TestPki() {
    if (!Dir.empty()) {
      Run("rm -rf '" + Dir + "'");
    }
  }

 private:
  bool Authority(const std::string& name) {
    return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
               " -subj '/CN=Visorra test authority " + name + "'"
               " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
               " -keyout '" + File(name + ".key") + "' -out '" + File(name + ".pem") + "'");
  }

  bool Server(const std::string& name, const std::string& cn, const std::string& san) {
    {
      std::ofstream ext(File(name + ".ext"));
      ext << "subjectAltName=" << san << "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
    }
    return Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + cn + "'" +
               " -keyout '" + File(name + ".key") + "' -out '" + File(name + ".csr") + "'") &&
           Run("openssl x509 -req -days 2 -in '" + File(name + ".csr") + "' -CA '" + File("ca.pem") + "' -CAkey '" +
               File("ca.key") + "' -CAcreateserial -extfile '" + File(name + ".ext") + "' -out '" +
               File(name + ".pem") + "'");
  }
};

// One Signalling whose wss listener shows the certificate cert.
struct WssServer {
  SignallingProcess Sig;
  uint16_t WssPort = 0;

  bool Start(const TestPki& pki, const std::string& cert) {
    WssPort = sigconf::FreePort(SOCK_STREAM);
    Sig.Extra["SignalWSSPort"] = std::to_string(WssPort);
    Sig.Extra["WssCertificateFile"] = pki.File(cert + ".pem");
    Sig.Extra["WssPrivateKeyFile"] = pki.File(cert + ".key");
    Sig.Extra["WssCACertificateFile"] = pki.File("ca.pem");
    return WssPort != 0 && Sig.Start();
  }
};

CTesselConf WssConf(const std::string& caFile, const std::string& serverName) {
  CTesselConf conf;
  conf.NetProto = 5;
  conf.ConnectRetry = 0;
  conf.ReconnectMax = 0;
  conf.Reserved1 = caFile;
  conf.Reserved2 = serverName;
  return conf;
}

TEST(TesselWss, LogsInOnlyToAServerWhoseCertificateVerifies) {
  VISORRA_REQUIRE_TOOL(HaveOpenssl(), "openssl");
  VISORRA_REQUIRE_TOOL(SignallingProcess::Available(), "the built Signalling (" << SignallingProcess::Binary() << ")");
  TestPki pki;
  ASSERT_TRUE(pki.Make()) << "making the test certificates failed";
  WssServer forIp;
  ASSERT_TRUE(forIp.Start(pki, "server"));
  WssServer forName;
  ASSERT_TRUE(forName.Start(pki, "other"));

  struct Case {
    const char* name;
    WssServer* server;
    bool plainPort;
    std::string caFile;
    std::string serverName;
    bool loggedIn;
  };
  const Case cases[] = {
      {"certificate of the trusted authority for the address", &forIp, false, pki.File("ca.pem"), "", true},
      {"the system's authorities do not know the test authority", &forIp, false, "", "", false},
      {"another authority", &forIp, false, pki.File("ca2.pem"), "", false},
      {"certificate for another name than the address", &forName, false, pki.File("ca.pem"), "", false},
      {"the name the certificate carries is expected", &forName, false, pki.File("ca.pem"), "other.example", true},
      {"a name the certificate does not carry is expected", &forIp, false, pki.File("ca.pem"), "other.example",
       false},
      {"the plain ws port does not speak TLS", &forIp, true, pki.File("ca.pem"), "", false},
      {"CA file that does not exist", &forIp, false, pki.File("missing.pem"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    const uint16_t port = c.plainPort ? c.server->Sig.WsPort : c.server->WssPort;
    ASSERT_EQ(h.Open(WssConf(c.caFile, c.serverName), "wss-user", port), 0);
    const int64_t t0 = GetSteadyMs();
    h.Login();
    ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 1, 10000));
    const auto rsp = h.Cb.Named("LoginRsp")[0];
    if (c.loggedIn) {
      EXPECT_EQ(rsp.Code, 0) << rsp.Text;
      // The link carries requests after the login too.
      h.Logout();
      ASSERT_TRUE(h.Cb.WaitFor("LogoutRsp", 1, 5000));
      EXPECT_EQ(h.Cb.Named("LogoutRsp")[0].Code, 0);
    } else {
      EXPECT_EQ(rsp.Code, 6006) << rsp.Text;
      EXPECT_LT(GetSteadyMs() - t0, 5000) << "a refused handshake ends the attempt at once";
    }
  }
}

}  // namespace
