// Writes the starting corpora of the receiver's fuzz targets, one folder
// each below the given folder: sessions (the JSON commands of every type
// with the data each carries), announce (announcements of other
// receivers), board (whiteboard batches of every action kind) and upload
// (upload requests in the three forms UploadMultipartFuzz reads), rtp-h264
// and rtp-opus (real encoded streams as our senders packetise them, one
// record a datagram, paced like a cast; one stream id giving way to
// another; the stream with parameter sets the receiver must not take).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <cmath>

#include "FuzzApp.h"
#include "H264Encoder.h"
#include "H264Nal.h"
#include "H264SpsWriter.h"
#include "OpusEncoder.h"
#include "RtpRtcpLib.h"
#include "ryboard.pb.h"

namespace {

bool g_ok = true;

void write(const std::string& dir, const std::string& name, const std::string& bytes)
{
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        g_ok = false;
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    g_ok &= std::fclose(f) == 0;
}

using fuzzapp::record;

// Selector of SessionCommandFuzz: channel op in bits 0-2 (0: command,
// 4: answer, 5: keep-alive, 7: leave), sender in bits 3-4, clock in bit 5,
// the room's busy state turned over in bit 7.
constexpr uint8_t kCommand = 0, kAnswer = 4, kKeepAlive = 5, kLeave = 7, kLater = 0x20, kTurnBusy = 0x80;

std::string command(int type, const std::string& data, const char* user = "u0")
{
    return R"({"type":)" + std::to_string(type) + R"(,"userId":")" + user + R"(","nickName":"Tab","id":"r)" +
           std::to_string(type) + R"(","ip":"10.0.0.7","data":)" + data + "}";
}

void sessions(const std::string& dir)
{
    const std::string connect = record(kCommand, command(1, "{}"));
    const std::vector<std::pair<int, std::string>> commands = {
        {2, "{}"},
        {3, "{}"},
        {4, R"({"ip":"10.0.0.7","airPort":20000,"device":1,"width":1920,"height":1080})"},
        {5, "{}"},
        {6, R"({"ip":"10.0.0.7","airPort":20004,"port":10904})"},
        {7, "{}"},
        {8, "{}"},
        {9, "{}"},
        {10, R"({"pixs":[{"url":"http://10.0.0.2:1989/www/files/u0/a.png","name":"a.png"}]})"},
        {12, R"({"path":"/www/files/u0/clip.mp4"})"},
        {13, R"({"path":"/www/files/u0/clip.mp4"})"},
        {14, R"({"angle":90})"},
        {15, R"({"ip":"10.0.0.7","airPort":20008})"},
        {16, R"({"docs":[{"url":"http://10.0.0.2:1989/www/files/u0/a.pdf","name":"a.pdf"}]})"},
        {17, R"({"url":"http://10.0.0.2:1989/www/files/u0/a.pdf"})"},
        {18, R"({"path":"/www/files/u0/clip.mp4"})"},
        {19, "{}"},
        {20, "{}"},
        {11, "{}"},
    };
    std::string all = connect;
    for (const auto& c : commands) {
        const std::string one = record(kCommand, command(c.first, c.second));
        write(dir, "type" + std::to_string(c.first), connect + one);
        all += one;
    }
    // A desktop grant and its cast, a drop and the reconnect within the
    // grace period, a keep-alive, an answer to a notice, a second sender.
    all += record(kCommand, command(15, R"({"ip":"10.0.0.7","airPort":20008})"));
    all += record(kCommand, command(6, R"({"ip":"10.0.0.7","airPort":20008,"port":10900})"));
    all += record(kKeepAlive, R"({"id":"k1"})");
    all += record(kAnswer, R"({"id":"n1","code":0})");
    all += record(kLeave | 0x40 | kLater, "");
    all += record(kCommand, command(19, "{}"));
    all += record(kCommand | 0x08, command(1, "{}", "u1"));
    all += record(kCommand | 0x08 | kLater, command(4, R"({"ip":"10.0.0.8","airPort":1})", "u1"));
    write(dir, "all", all);
    // The same commands while grants are refused, a full-screen player runs
    // and the wall is full.
    std::string busy = connect + record(kCommand | kTurnBusy, command(8, "{}"));
    for (const auto& c : commands)
        busy += record(kCommand, command(c.first, c.second));
    write(dir, "busy", busy);
    write(dir, "envelope", record(kCommand, R"({"type":5,"userId":"u9"})") + record(kCommand, "[1,2]") +
                               record(kCommand, R"({"type":"5","userId":5,"id":{"n":[1]}})"));
}

void announce(const std::string& dir)
{
    const std::string a =
        R"({"ip":"192.168.1.20","url":":1989/file","id":"r-1","name":"Room 1","code":"12345678","port":1979,"roomId":"room-1"})";
    const std::string b =
        R"({"ip":"10.1.2.3","url":":1989/file","id":"r-2","name":"Room 2","code":"87654321","port":1979,"roomId":"room-2"})";
    write(dir, "one", record(0, a));
    // Heard again, from a second address, with a new code, then silence.
    write(dir, "several", record(0, a) + record(1 | (3 << 2), b) + record(1 << 2, a) +
                              record(2, R"({"id":"r-1","code":"1","port":1,"roomId":"x"})") +
                              record(15 << 2, R"({"id":"own-receiver-id","port":1,"roomId":"x"})"));
}

std::string batch(const std::vector<ryboard::OneAction>& actions, const char* sender = "sender-board")
{
    ryboard::Actions a;
    a.set_senderid(sender);
    for (const auto& one : actions)
        *a.add_data() = one;
    return a.SerializeAsString();
}

ryboard::OneAction action(ryboard::OneAction::ActionType type, int w = 1920, int h = 1080)
{
    ryboard::OneAction a;
    a.set_actiontype(type);
    a.set_vwidth(w);
    a.set_vheight(h);
    a.set_time(1700000000000);
    return a;
}

ryboard::OneAction pen(int mouseType, double x, double y, const char* uuid, double width = 6)
{
    ryboard::OneAction a = action(ryboard::OneAction::Pen);
    ryboard::PenData* p = a.mutable_pendata();
    p->set_mousetype(mouseType);
    p->set_x(x);
    p->set_y(y);
    p->set_width(width);
    p->set_color("#ff0000");
    p->set_uuid(uuid);
    p->set_id(1);
    p->set_pen(true);
    return a;
}

void board(const std::string& dir)
{
    const char* u1 = "{6f1c7a52-2c53-4d3e-9a53-0d3b2b7a1e01}";
    const char* u2 = "{6f1c7a52-2c53-4d3e-9a53-0d3b2b7a1e02}";
    const std::string stroke1 = batch({pen(1, 100, 100, u1), pen(2, 200, 150, u1), pen(3, 300, 300, u1)});
    const std::string stroke2 = batch({pen(1, 900, 500, u2, 40), pen(2, 950, 520, u2, 40), pen(3, 1000, 600, u2, 40)});
    write(dir, "stroke", record(1, stroke1));
    ryboard::OneAction del = action(ryboard::OneAction::Delete);
    del.mutable_deletedata()->set_uuid(u1);
    std::string all = record(0, stroke1) + record(1, stroke2) + record(0, batch({del}));
    for (auto t : {ryboard::OneAction::Undo, ryboard::OneAction::Redo, ryboard::OneAction::ClearItems,
                   ryboard::OneAction::Undo, ryboard::OneAction::Select})
        all += record(1, batch({action(t)}));
    write(dir, "edits", all);
    // Kinds this board does not draw, and a board size of nothing.
    std::vector<ryboard::OneAction> others;
    for (int t = 0; t <= 16; ++t) {
        ryboard::OneAction a = action(ryboard::OneAction::ActionType(t), t % 3 ? 1280 : 0, 720);
        a.set_data("{}");
        others.push_back(a);
    }
    write(dir, "kinds", record(1, stroke1) + record(1, batch(others)));
    // A stroke that starts on a small board and goes on from a big one.
    ryboard::OneAction far = pen(2, 1e6, -1e6, u1, 1e4);
    far.set_vwidth(100);
    far.set_vheight(50);
    write(dir, "scaled", record(1, batch({pen(1, 10, 10, u1), far, pen(3, 20, 20, u1)})));
}

std::string part(const std::string& headers, const std::string& content)
{
    return std::string("--") + "----fuzzBoundary7MA4YWxk" + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

void upload(const std::string& dir)
{
    const std::string end = "------fuzzBoundary7MA4YWxk--\r\n";
    const std::string user = part(R"(Content-Disposition: form-data; name="userId")", "u1");
    const std::string file = part("Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                                  "Content-Type: text/plain",
                                  "hello");
    const std::string pic = part("Content-Disposition: form-data; name=\"file\"; filename=\"b.png\"\r\n"
                                 "Content-Type: image/png",
                                 std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12));
    const std::string body = user + file + pic + end;
    write(dir, "form", std::string(1, '\x01') + body);
    write(dir, "chunked", std::string(1, char(2 | (6 << 2))) + body);
    write(dir, "twice", std::string(1, '\x01') + file + user + file + part(R"(Content-Disposition: form-data; name="note")", "x") + end);
    write(dir, "badname", std::string(1, '\x01') + user +
                              part("Content-Disposition: form-data; name=\"file\"; filename=\"../x\"\r\n"
                                   "Content-Type: text/plain",
                                   "x") +
                              end);
    const std::string raw = "POST /file HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: multipart/form-data; boundary=----fuzzBoundary7MA4YWxk\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    write(dir, "raw", std::string(1, '\x00') + raw);
    write(dir, "rawget", std::string(1, '\x00') + "GET /www/files/u1/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    write(dir, "rawplain", std::string(1, '\x00') + "POST /file HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
}

// Collects the datagrams an RTP sender makes.
class Datagrams : public RyRtpTransport {
public:
    int send(const unsigned char* data, int length) override
    {
        all.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
        return length;
    }
    void flush() override {}
    std::vector<std::string> all;
};

// The datagrams of a sender of kind (CreateH264Sender or CreateOpusSender)
// under ssrc, given the frames to send 10 ms or 33 ms apart.
std::vector<std::string> packetise(RyRtpRtcp* sender, uint8_t payloadType, uint32_t ssrc,
                                   const std::vector<std::string>& frames, int stepMs)
{
    Datagrams rtp, rtcp;
    sender->setPayloadType(payloadType);
    sender->setSsrc(ssrc);
    sender->registerTransport(&rtp, &rtcp, nullptr);
    for (size_t i = 0; i < frames.size(); ++i)
        sender->sendFrame(reinterpret_cast<const unsigned char*>(frames[i].data()), int(frames[i].size()),
                          int64_t(1000 + i * size_t(stepMs)));
    sender->stop();
    delete sender;
    return rtp.all;
}

std::string records(const std::vector<std::string>& datagrams, uint8_t pause, uint8_t firstPause = 0)
{
    std::string out;
    for (size_t i = 0; i < datagrams.size(); ++i)
        out += record(i == 0 ? firstPause : pause, datagrams[i]);
    return out;
}

// The seeds of a cast's port: "stream", frames as one source sends them
// (pause, in steps of 4 ms, between datagrams), and "newsource", that
// stream and then, after 600 ms of silence, the same frames under another
// id. newSender makes a sender of the port's kind.
void sourceSeeds(const std::string& dir, RyRtpRtcp* (*newSender)(), uint8_t payloadType, uint32_t firstSsrc,
                 uint32_t secondSsrc, const std::vector<std::string>& frames, int stepMs, uint8_t pause)
{
    const auto a = packetise(newSender(), payloadType, firstSsrc, frames, stepMs);
    const auto b = packetise(newSender(), payloadType, secondSsrc, frames, stepMs);
    write(dir, "stream", records(a, pause));
    write(dir, "newsource", records(a, pause) + records(b, pause, 150));
}

// "badsps": the stream with units of the stream's own SPS id in its middle
// that the receiver must keep from its decoder: the old High 4:4:4 profile
// declaring 12-bit 4:4:4 8192 x 4352 with 16 reference frames, SPSs cut
// off after the height (of that and of the stream's own size), separate
// colour planes and unequal bit depths; each followed by the stream's PPS.
void badParameterSets(const std::string& dir, const std::vector<std::string>& units)
{
    std::string pps;
    for (const auto& nal : h264::splitAnnexB(reinterpret_cast<const uint8_t*>(units[0].data()), units[0].size()))
        if (h264::nalType(nal.data[0]) == h264::Pps)
            pps.assign(reinterpret_cast<const char*>(nal.data), nal.size);
    spstest::SpsShape old444 = spstest::shape(8192, 4352, 16);
    old444.profile = 144;
    old444.chromaFields = true;
    old444.chromaFormat = 3;
    old444.bitDepth = 12;
    old444.scalingLists = false;
    spstest::SpsShape planes = spstest::shape(64, 48);
    planes.profile = 244;
    planes.chromaFields = true;
    planes.chromaFormat = 3;
    planes.separatePlanes = true;
    spstest::SpsShape depths = spstest::shape(64, 48);
    depths.profile = 110;
    depths.chromaFields = true;
    depths.bitDepth = 10;
    depths.chromaBitDepth = 8;
    const std::vector<std::vector<uint8_t>> bad{spstest::makeSps(old444), spstest::makeSpsCutAfterHeight(old444),
                                                spstest::makeSpsCutAfterHeight(spstest::shape(64, 48)),
                                                spstest::makeSps(planes), spstest::makeSps(depths)};
    std::vector<std::string> frames;
    for (size_t i = 0; i < units.size(); ++i) {
        frames.push_back(units[i]);
        if (i == 1 || i == 4)
            for (const auto& sps : bad) {
                std::string unit = std::string("\0\0\0\1", 4) + std::string(sps.begin(), sps.end());
                unit += std::string("\0\0\0\1", 4) + pps;
                frames.push_back(unit);
            }
    }
    write(dir, "badsps", records(packetise(CreateH264Sender(), 127, 0x1111, frames, 33), 8));
}

void rtpH264(const std::string& dir)
{
    const int w = 64, h = 48;
    H264Encoder& enc = H264Encoder::instance();
    if (!enc.init(w, h, 200000, 4, 0)) {
        g_ok = false;
        return;
    }
    std::vector<std::string> units;
    std::vector<unsigned char> out(H264Encoder::kOutputBufferSize);
    std::vector<unsigned char> picture(size_t(w * h * 3 / 2));
    for (int n = 0; n < 8; ++n) {
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = (unsigned char)((i * 7 + size_t(n) * 13) & 0xff);
        const int bytes = enc.encode(picture.data(), w, h, out.data());
        if (bytes > 0)
            units.emplace_back(reinterpret_cast<const char*>(out.data()), size_t(bytes));
    }
    enc.close();
    sourceSeeds(dir, CreateH264Sender, 127, 0x1111, 0x2222, units, 33, 8);
    badParameterSets(dir, units);
}

void rtpOpus(const std::string& dir)
{
    OpusEncoder enc;
    enc.create();
    std::vector<std::string> packets;
    std::vector<short> pcm(OpusEncoder::kSamplesPerChannel * 2);
    std::vector<unsigned char> out(OpusEncoder::kMaxPacketBytes);
    for (int n = 0; n < 20; ++n) {
        for (int i = 0; i < OpusEncoder::kSamplesPerChannel; ++i)
            pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] =
                short(8000 * std::sin(2 * 3.14159265 * 1000 * (n * 480 + i) / 48000.0));
        const int bytes = enc.encode(pcm.data(), out.data());
        if (bytes > 0)
            packets.emplace_back(reinterpret_cast<const char*>(out.data()), size_t(bytes));
    }
    enc.destroy();
    sourceSeeds(dir, CreateOpusSender, 120, 0x3333, 0x4444, packets, 10, 2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string top = argv[1];
    ::mkdir(top.c_str(), 0755);
    sessions(top + "/sessions");
    announce(top + "/announce");
    board(top + "/board");
    upload(top + "/upload");
    rtpH264(top + "/rtp-h264");
    rtpOpus(top + "/rtp-opus");
    return g_ok ? 0 : 1;
}
