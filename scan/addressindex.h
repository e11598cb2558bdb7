#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

// The duplicate test of the link scanner: a hash index over a list of addresses that only
// grows at its end. Each slot keeps the position of an entry and its hash, so a probe
// compares text only when the hashes agree and the index costs 8 bytes a slot.
class AddressIndex
{
public:
    // Indexes the entries the list holds already.
    explicit AddressIndex(QStringList& addresses);

    // Appends address to the list unless an equal one (exact comparison) is there already;
    // true when it was appended.
    bool appendIfNew(const QString& address);

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;   // position in the list + 1; 0 marks a free slot
    };

    void grow();
    void place(const Slot& slot);

    QStringList& m_addresses;
    std::vector<Slot> m_slots;
    std::size_t m_seed;
};
