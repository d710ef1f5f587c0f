#include "core/bridge/args.h"

#include "core/domain/errors.h"

namespace dravona {

std::optional<std::string> optionalTextArg(const nlohmann::json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw UserError(std::string("Nilai '") + name + "' harus berupa teks.");
  return it->get<std::string>();
}

std::string textArg(const nlohmann::json& args, const char* name) {
  return optionalTextArg(args, name).value_or("");
}

std::string requiredTextArg(const nlohmann::json& args, const char* name,
                            const std::string& message) {
  std::string v = textArg(args, name);
  if (v.find_first_not_of(" \t\r\n") == std::string::npos) throw UserError(message);
  return v;
}

nlohmann::json objectArg(const nlohmann::json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_object()) {
    throw UserError(std::string("Nilai '") + name + "' harus berupa objek.");
  }
  return *it;
}

}  // namespace dravona
