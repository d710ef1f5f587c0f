// Reading a command's arguments, with the user's sentence when one is missing or of the wrong
// type (thrown as UserError, so the bridge answers with it).
//
//   std::string note = textArg(args, "note");                    // "" when absent or null
//   std::optional<std::string> date = optionalTextArg(args, "date");
//   std::string email = requiredTextArg(args, "email", "Email wajib diisi.");
//   json sale = objectArg(args, "sale");
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

// Nothing when absent or null; "Nilai 'NAME' harus berupa teks." when not a string.
std::optional<std::string> optionalTextArg(const nlohmann::json& args, const char* name);
// "" when absent or null; otherwise as optionalTextArg.
std::string textArg(const nlohmann::json& args, const char* name);
// As textArg, and `message` when the text is empty or blank.
std::string requiredTextArg(const nlohmann::json& args, const char* name,
                            const std::string& message);
// "Nilai 'NAME' harus berupa objek." unless it is a JSON object.
nlohmann::json objectArg(const nlohmann::json& args, const char* name);

}  // namespace dravona
