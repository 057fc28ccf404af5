// The application's wait cursor as one owner shows and hides it: showing
// twice stacks nothing, and hiding what was not shown leaves the others' alone.
#pragma once

namespace orb {

class WaitCursor {
public:
    WaitCursor() = default;
    ~WaitCursor() { set(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void set(bool shown);

private:
    bool shown_ = false;
};

} // namespace orb
