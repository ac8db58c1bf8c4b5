/*
 * Checks JSON by recursive descent in one forward pass, building no values. The parsing methods
 * share one position and one error text: each moves the position past what it accepted, or records
 * the failure and returns false, which its callers pass straight up. Well-formed UTF-8 is checked
 * before anything else, so strings can then be scanned byte by byte.
 */
#include "StrictJson.h"

#include "cli/Utf8.h"

#include <cctype>
#include <cstring>

namespace
{
class Reader
{
public:
    explicit Reader (const std::string& t) : text (t) {}

    std::string check()
    {
        if (! isValidUtf8 (text))
            return "not well-formed UTF-8";
        blanks();
        if (! value (0))
            return error.empty() ? "not a JSON value" : error;
        blanks();
        // One value must use up the whole text: in "1 2" the position stands at 2 after the
        // blanks, which is reported as text after the value at byte 2.
        if (at < text.size())
        {
            fail ("text after the value");
            return error;
        }
        return {};
    }

private:
    // The first failure is kept, as it is the most exact. When a member's name has a bad escape,
    // string() reports that, and the later "a member without a name" is dropped. Returning false
    // lets callers write return fail (...).
    bool fail (const char* what)
    {
        if (error.empty())
            error = std::string (what) + " at byte " + std::to_string (at);
        return false;
    }

    // The cast keeps bytes from 0x80 up positive, so that none is mistaken for the -1 that marks
    // the end.
    int peek() const { return at < text.size() ? (unsigned char) text[at] : -1; }

    void blanks()
    {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++at;
    }

    bool literal (const char* word)
    {
        const auto length = std::strlen (word);
        // Compares only as many bytes as the word has. Whatever follows is left to the caller:
        // "truex" passes here and fails in check() at byte 4.
        if (text.compare (at, length, word) != 0)
            return fail ("an unknown word");
        at += length;
        return true;
    }

    bool digits()
    {
        const auto start = at;
        while (peek() >= '0' && peek() <= '9')
            ++at;
        return at > start || fail ("a number without digits");
    }

    bool number()
    {
        if (peek() == '-')
            ++at;
        // A leading zero stands alone. In "01" the number ends after the 0, and the 1 is then
        // refused as text after the value.
        if (peek() == '0')
            ++at;
        else if (! digits())
            return false;
        if (peek() == '.')
        {
            ++at;
            if (! digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++at;
            if (peek() == '+' || peek() == '-')
                ++at;
            if (! digits())
                return false;
        }
        return true;
    }

    bool string()
    {
        ++at;   // the opening quote
        for (;;)
        {
            const auto c = peek();
            if (c < 0)
                return fail ("a string without its end");
            ++at;
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail ("a raw control character in a string");
            if (c != '\\')
                continue;

            const auto e = peek();
            ++at;
            if (e == 'u')
            {
                for (int i = 0; i < 4; ++i, ++at)
                    if (! std::isxdigit (peek()))
                        return fail ("a \\u escape without four hex digits");
            }
            else if (e < 0 || std::strchr ("\"\\/bfnrt", e) == nullptr)
            {
                // Steps back so that the error names the byte after the backslash.
                --at;
                return fail ("an escape JSON does not have");
            }
        }
    }

    bool value (int depth)
    {
        // Bounds the recursion, so deep input gives an error instead of using up the stack. The
        // outermost value has depth 0, so 65 nested arrays pass.
        if (depth > 64)
            return fail ("nesting too deep");

        switch (peek())
        {
            case '{': return members (depth, '}', true);
            case '[': return members (depth, ']', false);
            case '"': return string();
            case 't': return literal ("true");
            case 'f': return literal ("false");
            case 'n': return literal ("null");
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                    return number();
                return fail ("no value");
        }
    }

    bool members (int depth, char close, bool named)
    {
        ++at;
        blanks();
        // The closing sign is accepted without a value only here, before the loop. After a comma a
        // value or a name must follow: "[1,]" fails with "no value" at byte 3.
        if (peek() == close)
        {
            ++at;
            return true;
        }
        for (;;)
        {
            blanks();
            if (named)
            {
                if (peek() != '"' || ! string())
                    return fail ("a member without a name");
                blanks();
                if (peek() != ':')
                    return fail ("a name without ':'");
                ++at;
                blanks();
            }
            if (! value (depth + 1))
                return false;
            blanks();
            if (peek() == close)
            {
                ++at;
                return true;
            }
            if (peek() != ',')
                return fail ("neither ',' nor the end");
            ++at;
        }
    }

    const std::string& text;
    std::size_t at = 0;
    std::string error;
};
} // namespace

std::string strictJsonError (const std::string& text)
{
    return Reader (text).check();
}
