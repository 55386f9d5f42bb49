#pragma once
// Marks the owner of a CEvEngine; the engine never calls it.
class CEvEngineCb {
public:
    virtual ~CEvEngineCb() = default;
};
