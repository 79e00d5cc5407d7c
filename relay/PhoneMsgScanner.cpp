/*
 * Handles the common phone "msg" event without building a JSON tree. A Cursor steps through the
 * text and fails on anything unexpected. Scan requires a top-level object with exactly one "name"
 * of "msg" and one "args" array that holds a single request, in either order. Request checks that
 * object's members and writes a rebuilt request into out, keys ascending. Strokes and intervals
 * are first collected into reusable strings, since they may arrive before the members written
 * ahead of them. EventName walks top-level members only until it meets "name".
 */
#include "relay/PhoneMsgScanner.h"

#include "relay/PhoneRequest.h"

#include <charconv>

namespace qn::relay {

namespace {

// A read position in the event text. Every step either consumes what it
// expects or reports false; the caller then gives up on the whole event.
class Cursor {
public:
    // Keeps raw pointers into text, so the text must outlive the cursor.
    explicit Cursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // The same white space the JSON reader skips.
    void SkipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }
    bool AtEnd()
    {
        SkipSpace();
        return m_p == m_end;
    }
    bool Eat(char c)
    {
        SkipSpace();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    bool EatWord(std::string_view word)
    {
        SkipSpace();
        // substr clamps at the end, so a word longer than the rest compares unequal instead of
        // reading past it.
        if (std::string_view(m_p, m_end - m_p).substr(0, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }
    // A string of printable ASCII without escapes: its bytes are its value.
    bool PlainString(std::string_view& value)
    {
        // A control character, a byte above 0x7E or a backslash fails, which sends escapes and
        // UTF-8 to the full path; the value is the raw bytes between the quotes.
        if (!Eat('"'))
            return false;
        const char* start = m_p;
        while (m_p < m_end && *m_p != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c < 0x20 || c > 0x7E || c == '\\')
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        value = std::string_view(start, m_p - start);
        ++m_p;
        return true;
    }
    // -?(0|[1-9][0-9]*) of at most nine digits; fractions and exponents are
    // left to the full path (it reads 3.0 as 3).
    bool SmallInt(int& value)
    {
        SkipSpace();
        const char* q = m_p;
        const bool negative = q < m_end && *q == '-';
        if (negative)
            ++q;
        const char* digits = q;
        int v = 0;
        while (q < m_end && *q >= '0' && *q <= '9') {
            // Fails before a tenth digit is added: nine digits reach at most 999999999, which fits
            // an int.
            if (q - digits == 9)
                return false;
            v = v * 10 + (*q - '0');
            ++q;
        }
        // Example: "0" and "-0" pass, "012" and "-" fail. q == digits is tested first, so *digits
        // is read only when a digit exists.
        if (q == digits || (*digits == '0' && q - digits > 1))
            return false;
        // A number followed by a fraction or exponent fails rather than being cut short.
        if (q < m_end && (*q == '.' || *q == 'e' || *q == 'E'))
            return false;
        // The cursor moves only on success.
        m_p = q;
        value = negative ? -v : v;
        return true;
    }
    // Any JSON value, stepped over without being checked in full: strings to
    // their closing quote, arrays and objects to their matching bracket.
    bool SkipValue()
    {
        // Counts bracket depth and returns once it is back to zero after the first character.
        // Strings are stepped over honouring backslashes, so a bracket inside quotes such as
        // `[1,"]"]` does not count.
        SkipSpace();
        size_t depth = 0;
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '"') {
                while (m_p < m_end && *m_p != '"') {
                    if (*m_p == '\\' && ++m_p == m_end)
                        return false;
                    ++m_p;
                }
                if (m_p == m_end)
                    return false;
                ++m_p;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    return false;
                --depth;
            } else if (depth == 0) {
                // A scalar: runs to the next separator.
                while (m_p < m_end && *m_p != ',' && *m_p != '}' && *m_p != ']' && *m_p != ' ' && *m_p != '\n'
                       && *m_p != '\r' && *m_p != '\t')
                    ++m_p;
            }
            if (depth == 0)
                return true;
        }
        return false;
    }
    // A member value the request may carry but nobody reads.
    bool PlainScalar()
    {
        // Numbers go through SmallInt, so only small plain integers pass; an object or array here
        // fails and leaves the event to the full path.
        SkipSpace();
        if (m_p == m_end)
            return false;
        std::string_view s;
        int n;
        switch (*m_p) {
        case '"':
            return PlainString(s);
        case 't':
            return EatWord("true");
        case 'f':
            return EatWord("false");
        case 'n':
            return EatWord("null");
        default:
            return SmallInt(n);
        }
    }

private:
    const char* m_p;
    const char* m_end;
};

// Sixteen chars hold any int, sign included.
void AppendInt(std::string& out, int value)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// "[" integers within [low, high] "]", at most maxCount of them, written to
// out separated by commas.
bool IntArray(Cursor& in, int low, int high, size_t maxCount, std::string& out, size_t& count)
{
    // out and count are reset even when the array later fails.
    out.clear();
    count = 0;
    if (!in.Eat('['))
        return false;
    if (in.Eat(']'))
        return true;
    for (;;) {
        int value = 0;
        // count grows before the append, so the value after maxCount fails.
        if (!in.SmallInt(value) || value < low || value > high || ++count > maxCount)
            return false;
        if (count > 1)
            out += ',';
        AppendInt(out, value);
        if (in.Eat(']'))
            return true;
        if (!in.Eat(','))
            return false;
    }
}

// Bit flags, so one unsigned records which known members were seen.
enum Member : unsigned { kType = 1, kWidth = 2, kHeight = 4, kStrokes = 8, kIntervals = 16, kValue = 32 };

Member MemberOf(std::string_view key)
{
    if (key == "type")
        return kType;
    if (key == "width")
        return kWidth;
    if (key == "height")
        return kHeight;
    if (key == "strokes")
        return kStrokes;
    if (key == "intervals")
        return kIntervals;
    if (key == "value")
        return kValue;
    return Member(0);
}

// The same four keys PhoneRequest::Normalize accepts.
bool IsKey(std::string_view value)
{
    return value == "space" || value == "enter" || value == "backspace" || value == "submit";
}

// Checks one request object and writes it with the members the desktop reads.
bool Request(Cursor& in, std::string& out, std::string& strokes, std::string& intervals)
{
    if (!in.Eat('{'))
        return false;
    unsigned seen = 0;
    std::string_view type, value;
    int width = 0, height = 0;
    size_t strokeCount = 0, intervalCount = 0;
    // Unknown keys are remembered too, so a duplicate unknown key is also caught.
    std::string_view extra[PhoneMsgScanner::kMaxExtraMembers];
    size_t extras = 0;
    for (;;) {
        std::string_view key;
        if (!in.PlainString(key) || !in.Eat(':'))
            return false;
        const Member member = MemberOf(key);
        // Duplicate members make the whole event invalid JSON for the full path.
        if (member != 0) {
            if (seen & member)
                return false;
            seen |= member;
        } else {
            if (extras == PhoneMsgScanner::kMaxExtraMembers)
                return false;
            for (size_t i = 0; i < extras; ++i)
                if (extra[i] == key)
                    return false;
            extra[extras++] = key;
        }
        bool ok = false;
        switch (member) {
        case kType:
            ok = in.PlainString(type);
            break;
        case kWidth:
            ok = in.SmallInt(width);
            break;
        case kHeight:
            ok = in.SmallInt(height);
            break;
        case kStrokes:
            // Strokes are x,y pairs, so up to twice kMaxPairs numbers, each in -1..kMaxCoordinate,
            // the same range Penwork checks.
            ok = IntArray(in, -1, PhoneRequest::kMaxCoordinate, 2 * size_t(PhoneRequest::kMaxPairs), strokes, strokeCount);
            break;
        case kIntervals:
            ok = IntArray(in, 0, PhoneRequest::kMaxInterval, PhoneRequest::kMaxPairs, intervals, intervalCount);
            break;
        case kValue:
            ok = in.PlainString(value);
            break;
        default:
            ok = in.PlainScalar();
            break;
        }
        if (!ok)
            return false;
        if (in.Eat('}'))
            break;
        if (!in.Eat(','))
            return false;
    }
    if (!(seen & kType))
        return false;
    if (type == "penwork") {
        const unsigned needed = kWidth | kHeight | kStrokes | kIntervals;
        // Same rules as Penwork: width and height in 1..kMaxPadSize, an even number of
        // coordinates, one interval per pair.
        if ((seen & needed) != needed || width < 1 || width > PhoneRequest::kMaxPadSize || height < 1
            || height > PhoneRequest::kMaxPadSize || strokeCount % 2 != 0 || intervalCount != strokeCount / 2)
            return false;
        // Keys are written height, intervals, strokes, type, width. Example: width 300, height
        // 200, strokes [1,2], intervals [5] give
        // {"height":200,"intervals":[5],"strokes":[1,2],"type":"penwork","width":300}.
        out += R"({"height":)";
        AppendInt(out, height);
        out += R"(,"intervals":[)";
        out += intervals;
        out += R"(],"strokes":[)";
        out += strokes;
        out += R"(],"type":"penwork","width":)";
        AppendInt(out, width);
        out += '}';
        return true;
    }
    if (type == "select") {
        // Every other member is dropped for select.
        out += R"({"type":"select"})";
        return true;
    }
    // value came through PlainString, so it holds no quotes or escapes and can be written between
    // quotes unchanged.
    if (type == "commit" && (seen & kValue) && IsKey(value)) {
        out += R"({"type":"commit","value":")";
        out += value;
        out += R"("})";
        return true;
    }
    return false;
}

} // namespace

// Returns the first top-level "name" and stops there without reading the rest of the text. Other
// members' values are stepped over.
std::optional<std::string_view> PhoneMsgScanner::EventName(std::string_view eventJson)
{
    Cursor in(eventJson);
    if (!in.Eat('{'))
        return std::nullopt;
    for (;;) {
        std::string_view key;
        if (!in.PlainString(key) || !in.Eat(':'))
            return std::nullopt;
        if (key == "name") {
            std::string_view name;
            if (!in.PlainString(name))
                return std::nullopt;
            return name;
        }
        // Every skipped value must be followed by a comma; reaching "}" before a name gives
        // nothing.
        if (!in.SkipValue() || !in.Eat(','))
            return std::nullopt;
    }
}

bool PhoneMsgScanner::Scan(std::string_view eventJson, std::string& out)
{
    Cursor in(eventJson);
    if (!in.Eat('{'))
        return false;
    // Written before the event is checked, which is why out may hold partial text after a false
    // result.
    out += R"({"args":[)";
    bool haveName = false, haveArgs = false;
    for (;;) {
        std::string_view key;
        if (!in.PlainString(key) || !in.Eat(':'))
            return false;
        // A second "name" or "args", or any other key, falls through to the refusal below.
        if (key == "name" && !haveName) {
            std::string_view name;
            if (!in.PlainString(name) || name != "msg")
                return false;
            haveName = true;
        } else if (key == "args" && !haveArgs) {
            // Exactly one argument, the request object.
            if (!in.Eat('[') || !Request(in, out, m_strokes, m_intervals) || !in.Eat(']'))
                return false;
            haveArgs = true;
        } else {
            return false;
        }
        if (in.Eat('}'))
            break;
        if (!in.Eat(','))
            return false;
    }
    // Only white space may follow the closing brace.
    if (!haveName || !haveArgs || !in.AtEnd())
        return false;
    out += R"(],"name":"msg"})";
    return true;
}

} // namespace qn::relay
