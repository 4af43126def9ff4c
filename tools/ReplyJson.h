#pragma once
// The control channel's replies as JSON objects, for norvax-bench --json: the fields under the
// names the reply gives them, numbers as numbers, "none" as null (but for the pending request),
// quoted texts unescaped.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// {"ok": true, ...fields} for an "ok" reply, {"ok": false, "error": "..."} for an "error:"
// one. Words that are no key=value pair are joined into "message"; the cards of a "cards"
// reply go into "cards", the usages of a "help" reply into "commands", and a watchdog's
// last_action code is given by name besides ("soft_restart", "no_restart_disable", ...).
// A reply in groups ("... | rack ... | 0 ... | 1 ..."): the fields before the first bar at the
// top, the rack's group under "rack" and each card's under "cards", with its "card" number.
nlohmann::json replyJson(std::string_view reply);

// {"ok": false, "error": "..."}: how norvax-bench --json tells a failure of its own, such as
// a channel it cannot reach.
nlohmann::json failureJson(std::string_view reason);

// A JSON object on one line as norvax-bench prints every one: bytes that are no UTF-8 (names
// from the rack, paths) are replaced, not an end of the output.
std::string dumped(const nlohmann::json& object);

// A name as a reply's quotes hold it (RackCard::name), with its escapes undone.
std::string unescapedName(std::string_view escaped);

// The name of a watchdog action code, as the window's choices give it.
std::string actionName(uint64_t code);
