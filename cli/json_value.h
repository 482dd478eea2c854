// A small JSON document builder for the reader's output.
//
// Objects keep their keys in the order they were added, so every document
// reads in the same order as the meter was read. Numbers are kept as the
// exact decimal text they were given ("1234.50" stays "1234.50"): energy
// values go out with the decimals the meter's BCD digits carry, never through
// a binary floating-point value.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace solvex::cli {

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;  // null
    static JsonValue null() { return {}; }
    static JsonValue boolean(bool value);
    static JsonValue integer(std::int64_t value);
    // A decimal number given as its text; a text that is not a JSON number
    // (empty, or with other characters) gives null.
    static JsonValue decimal(const QString& text);
    static JsonValue string(const QString& text);
    static JsonValue array();
    static JsonValue object();

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }

    // Objects: adds (or replaces) a member; returns *this for chaining.
    JsonValue& set(const QString& key, JsonValue value);
    // Objects: adds the members of the object `other`, in its order.
    JsonValue& merge(const JsonValue& other);
    // Arrays: appends an element.
    JsonValue& append(JsonValue value);
    // Objects: the member of `key`, or null.
    const JsonValue* member(const QString& key) const;
    int size() const { return int(kind_ == Kind::Array ? elements_.size() : members_.size()); }
    const JsonValue& at(int index) const { return elements_[std::size_t(index)]; }

    // The scalar's text: a number's digits, a string's text, "true"/"false".
    QString text() const { return text_; }

    // UTF-8 text, indented by two spaces per level, ending with a newline.
    QByteArray toJson() const;

    // True when `text` has the form of a JSON number.
    static bool isNumberText(const QString& text);

private:
    void write(QByteArray& out, int level) const;

    Kind kind_ = Kind::Null;
    QString text_;
    std::vector<JsonValue> elements_;
    std::vector<std::pair<QString, JsonValue>> members_;
};

}  // namespace solvex::cli
