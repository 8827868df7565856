#pragma once

#include <cstdint>
#include <memory>

// Tells a deferred step (a seek's completion, a call on a clock) whether what set it going
// still holds. One Staleness per kind of event that makes such steps void (a reload of the
// players, a pause, a newer start); a step takes a token when it is set going and acts only
// while token.isCurrent(). next() and voidAll() make every token handed out before them stale,
// and so does the Staleness's end: a step may check its token after its owner has gone.
//
// Not thread-safe: made, advanced and checked on its owner's thread.
class Staleness
{
  public:
    class Token
    {
      public:
        Token() = default; // never current
        bool isCurrent() const
        {
            const std::shared_ptr<const uint64_t> count = m_count.lock();
            return count && *count == m_value;
        }

      private:
        friend class Staleness;
        Token(std::weak_ptr<const uint64_t> count, uint64_t value) : m_count(std::move(count)), m_value(value)
        {
        }
        std::weak_ptr<const uint64_t> m_count;
        uint64_t m_value = 0;
    };

    Staleness() = default;
    Staleness(const Staleness &) = delete;
    Staleness &operator=(const Staleness &) = delete;

    // Voids every earlier token and hands out the new current one.
    Token next()
    {
        voidAll();
        return current();
    }
    // Current until the next next() or voidAll().
    Token current() const { return Token(m_count, *m_count); }
    void voidAll() { ++*m_count; }

  private:
    std::shared_ptr<uint64_t> m_count = std::make_shared<uint64_t>(0);
};
