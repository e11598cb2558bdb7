/*
 * Finds repeated addresses by open addressing with linear probing: a lookup starts at the slot its
 * hash selects and walks on, wrapping round, to a match or a free slot. Slots refer to list
 * positions, so the list must change only through appendIfNew while the index is in use.
 */
#include "addressindex.h"

#include <QHashFunctions>

namespace {

// A power of two, which doubling preserves, so size - 1 works as the probe mask.
constexpr std::size_t initialSlots = 64;

} // namespace

AddressIndex::AddressIndex(QStringList& addresses)
    : m_addresses(addresses)
    , m_slots(initialSlots)
    , m_seed(QHashSeed::globalSeed())
{
    while (std::size_t(addresses.size()) * 2 > m_slots.size())
        m_slots.resize(m_slots.size() * 2);
    for (qsizetype i = 0; i < addresses.size(); ++i)
        place({std::uint32_t(qHash(addresses.at(i), m_seed)), std::uint32_t(i + 1)});
}

bool AddressIndex::appendIfNew(const QString& address)
{
    // Kept at most half full, so probe runs stay short.
    if (std::size_t(m_addresses.size() + 1) * 2 > m_slots.size())
        grow();
    // Taken after any growth, since the mask depends on the table's size; the 33rd address gives
    // 66 > 64 and doubles 64 slots to 128.
    const auto hash = std::uint32_t(qHash(address, m_seed));
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.entry == 0) {
            m_addresses.append(address);
            slot.hash = hash;
            // The size after appending is the new position + 1, so 0 stays free to mean empty.
            slot.entry = std::uint32_t(m_addresses.size());
            return true;
        }
        if (slot.hash == hash && m_addresses.at(slot.entry - 1) == address)
            return false;
    }
}

void AddressIndex::grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    // The stored hashes are reused, so no text is hashed or compared again.
    for (const Slot& slot : old) {
        if (slot.entry != 0)
            place(slot);
    }
}

// Does no duplicate test and needs a free slot, or the loop would not end.
void AddressIndex::place(const Slot& slot)
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (m_slots[i].entry != 0)
        i = (i + 1) & mask;
    m_slots[i] = slot;
}
