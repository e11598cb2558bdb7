#pragma once

// The hourglass for the length of a scope, around work that may take time.
class BusyCursor
{
public:
    explicit BusyCursor(bool active = true);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_active;
};
