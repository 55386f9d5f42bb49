#pragma once
#include <string>

// Stands in for a compositing manager on an X display: while claimed, a
// window of its own owns the selection _NET_WM_CM_S0, as a running
// compositor's does. (It composites nothing.)
class CompositorOwner {
public:
    explicit CompositorOwner(const std::string& display);
    ~CompositorOwner();
    CompositorOwner(const CompositorOwner&) = delete;
    CompositorOwner& operator=(const CompositorOwner&) = delete;

    bool claim();
    void release();

private:
    struct State;
    State* d;
};
