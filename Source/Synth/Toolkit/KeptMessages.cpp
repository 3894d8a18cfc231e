/*
 * Records messages under one mutex: add appends and drops the oldest beyond ToldMessagesKept,
 * while total keeps counting, so at maps a lifetime index onto what remains.
 */
#include "KeptMessages.h"

#include <utility>

void KeptMessages_c::add(std::string title, std::string text)
{
    std::lock_guard<std::mutex> lock(mutex);
    kept.push_back(Message_t{std::move(title), std::move(text)});
    if (kept.size() > static_cast<std::size_t>(ToldMessagesKept))
        kept.pop_front();
    ++total;
}

std::uint64_t KeptMessages_c::count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return total;
}

bool KeptMessages_c::at(std::uint64_t k, Message_t& out) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Index of the oldest kept message: with total 5 and three kept, first is 2, so k 2 to 4 read
    // kept[0] to kept[2].
    const std::uint64_t first = total - kept.size();
    if (k < first || k >= total)
        return false;
    out = kept[static_cast<std::size_t>(k - first)];
    return true;
}
