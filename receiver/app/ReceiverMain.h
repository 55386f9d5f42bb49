#pragma once
// The receiver's main: the whole start-up and the event loop, again from
// the start while the display check asks for it.
namespace startup {

// The companion sender program that must not run beside the receiver.
constexpr const char* kSenderProgram = "ZuZirOzodov";

int runReceiver(int argc, char** argv);

}  // namespace startup
