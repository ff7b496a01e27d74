// Reading "--name value" and "--name=value" options, for the launcher's and the
// publisher's command lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& arguments) : args(arguments) {}

    bool AtEnd() const { return index >= args.size(); }
    // Takes the next argument: `name` is it up to any "=", `inline_value` what follows.
    void Next() {
        const std::string& arg = args[index++];
        const auto equals = arg.find('=');
        name = arg.substr(0, equals);
        inline_value.reset();
        if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
    }
    // The option's value: after "=", or else the next argument (then taken); none when
    // there is none.
    std::optional<std::string> Value() {
        if (inline_value) return inline_value;
        if (index < args.size()) return args[index++];
        return std::nullopt;
    }
    // The argument Next() took last, as written.
    const std::string& Current() const { return args[index - 1]; }

    const std::vector<std::string>& args;
    std::size_t index = 0;
    std::string name;
    std::optional<std::string> inline_value;
};
