// A commands file's registration table. Each command is a plain function named after it that
// takes what the file's commands reach (its environment) and the command's arguments; it
// answers at once with a value, or later through its Reply.
//
//   json sessionState(AppServices& s, const json& args);            // answers at once
//   void signIn(AppServices& s, const json& args, Reply reply);      // answers later
//   registerCommands(ctx.bridge, services, {
//       {"session_state", sessionState},
//       {"sign_in", signIn},
//   });
// The environment must outlive the bridge's use of the commands. A thrown UserError becomes
// the command's error value (see Bridge).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>

#include "core/bridge/bridge.h"

namespace dravona {

template <typename Env>
struct Command {
  using Now = json (*)(Env&, const json&);
  using Later = void (*)(Env&, const json&, Reply);
  Command(std::string n, Now f) : name(std::move(n)), now(f) {}
  Command(std::string n, Later f) : name(std::move(n)), later(f) {}
  std::string name;
  Now now = nullptr;
  Later later = nullptr;
};

namespace detail {
// Registers the table's commands; `env` is what reaches the environment (a pointer to it, or a
// shared_ptr that keeps it alive).
template <typename Env, typename Holder>
void registerTable(Bridge& bridge, const Holder& env, std::initializer_list<Command<Env>> table) {
  for (const auto& c : table) {
    if (c.now) {
      bridge.addSync(c.name, [env, run = c.now](const json& args) { return run(*env, args); });
    } else {
      bridge.add(c.name, [env, run = c.later](const json& args, Reply reply) {
        run(*env, args, std::move(reply));
      });
    }
  }
}
}  // namespace detail

template <typename Env>
void registerCommands(Bridge& bridge, Env& env,
                      std::initializer_list<Command<std::type_identity_t<Env>>> table) {
  detail::registerTable<Env>(bridge, &env, table);
}

// As above, for an environment that the commands keep alive themselves.
template <typename Env>
void registerCommands(Bridge& bridge, std::shared_ptr<Env> env,
                      std::initializer_list<Command<std::type_identity_t<Env>>> table) {
  detail::registerTable<Env>(bridge, env, table);
}

}  // namespace dravona
