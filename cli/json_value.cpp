/*
 * Builds JSON values and writes them as indented text. Each value has one kind. Scalars keep their
 * final text in text_, arrays keep elements_, and objects keep members_ as key/value pairs in
 * insertion order. write walks this tree recursively and passes down the indentation level.
 * Numbers are written exactly as stored: integer() produces plain digits, and decimal() accepts
 * only text that isNumberText approves, so no number is re-formatted on the way out.
 */
#include "cli/json_value.h"

#include <QRegularExpression>

namespace solvex::cli {

JsonValue JsonValue::boolean(bool value)
{
    JsonValue v;
    v.kind_ = Kind::Bool;
    v.text_ = value ? QStringLiteral("true") : QStringLiteral("false");
    return v;
}

JsonValue JsonValue::integer(std::int64_t value)
{
    JsonValue v;
    v.kind_ = Kind::Number;
    // QString::number gives plain digits with a leading minus when negative. For example, -42
    // becomes "-42", which always passes as JSON number text.
    v.text_ = QString::number(value);
    return v;
}

bool JsonValue::isNumberText(const QString& text)
{
    // Accepts an optional minus, then either a lone 0 or digits without a leading zero, an
    // optional fraction with at least one digit, and an optional exponent. "1234.50" and "-0.5e3"
    // match. "", "01", "1.", ".5" and "+1" do not. The pattern is static, so it is compiled only
    // once.
    static const QRegularExpression re(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return re.match(text).hasMatch();
}

JsonValue JsonValue::decimal(const QString& text)
{
    // A text that fails the check gives a default value, which is null, so a caller writes null
    // instead of malformed JSON.
    if (!isNumberText(text))
        return {};
    JsonValue v;
    v.kind_ = Kind::Number;
    v.text_ = text;
    return v;
}

JsonValue JsonValue::string(const QString& text)
{
    JsonValue v;
    v.kind_ = Kind::String;
    v.text_ = text;
    return v;
}

JsonValue JsonValue::array()
{
    JsonValue v;
    v.kind_ = Kind::Array;
    return v;
}

JsonValue JsonValue::object()
{
    JsonValue v;
    v.kind_ = Kind::Object;
    return v;
}

// The linear search means a replaced key keeps the position of its first insertion, and only new
// keys go to the end. Each call costs O(members).
JsonValue& JsonValue::set(const QString& key, JsonValue value)
{
    for (auto& [k, existing] : members_) {
        if (k == key) {
            existing = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(value));
    return *this;
}

JsonValue& JsonValue::merge(const JsonValue& other)
{
    // Goes through set, so keys already present are overwritten in place and new keys follow in
    // the order of other. The kinds of either value are not checked.
    for (const auto& [key, value] : other.members_)
        set(key, value);
    return *this;
}

JsonValue& JsonValue::append(JsonValue value)
{
    elements_.push_back(std::move(value));
    return *this;
}

// The returned pointer points into members_. A later set that appends can reallocate the vector
// and leave the pointer dangling.
const JsonValue* JsonValue::member(const QString& key) const
{
    for (const auto& [k, value] : members_)
        if (k == key)
            return &value;
    return nullptr;
}

namespace {

void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            // Control characters, and both halves of a character outside the
            // Basic Multilingual Plane, as \\u escapes: a JSON surrogate pair.
            if (u < 0x20 || c.isSurrogate())
                out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += QString(c).toUtf8();
        }
    }
    out += '"';
}

// Adds two spaces per nesting level, so level 2 gives four spaces.
void indent(QByteArray& out, int level) { out += QByteArray(2 * level, ' '); }

}  // namespace

void JsonValue::write(QByteArray& out, int level) const
{
    switch (kind_) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Bool:
    case Kind::Number:
        // Bool and Number text is already valid JSON in ASCII, so the Latin-1 conversion leaves it
        // unchanged.
        out += text_.toLatin1();
        return;
    case Kind::String:
        writeString(out, text_);
        return;
    case Kind::Array:
        // Empty containers are written inline as [] or {}, with no line breaks.
        if (elements_.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            indent(out, level + 1);
            elements_[i].write(out, level + 1);
            // A comma follows every element except the last.
            out += i + 1 < elements_.size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += ']';
        return;
    case Kind::Object:
        if (members_.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            indent(out, level + 1);
            writeString(out, members_[i].first);
            out += ": ";
            members_[i].second.write(out, level + 1);
            out += i + 1 < members_.size() ? ",\n" : "\n";
        }
        indent(out, level);
        out += '}';
        return;
    }
}

QByteArray JsonValue::toJson() const
{
    QByteArray out;
    write(out, 0);
    // The trailing newline applies to the whole document only, not to nested values.
    out += '\n';
    return out;
}

}  // namespace solvex::cli
