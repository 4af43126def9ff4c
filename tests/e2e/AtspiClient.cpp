/*
 * Wraps libatspi's reference-counted C objects in a C++ value type and walks the accessible tree
 * with it. Each AccessibleObject owns one reference or is empty, and an empty one answers with
 * empty text, false, zeros or no children instead of failing. Searches and the description are
 * built on children(), which asks the program anew at every level, so the tree may change while it
 * is being walked. connectToAccessibilityBus comes before the other calls, because it initialises
 * libatspi and turns its cache off.
 */
#include "AtspiClient.h"

#include <stdexcept>
#include <utility>

namespace {

// Copies a string that libatspi handed over and frees the original. Null becomes the empty string,
// and g_free accepts null.
std::string taken(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// libatspi reports a failed call in an error that the caller must free; a call on an object
// that has gone just answers nothing.
struct CallError {
    GError* error = nullptr;
    ~CallError() {
        if (error)
            g_error_free(error);
    }
    // Lets &error be passed where libatspi expects a GError**. GLib wants that pointer to be null
    // at the start of a call, so each call here gets a CallError of its own.
    GError** operator&() { return &error; }
};

} // namespace

AccessibleObject::AccessibleObject(AtspiAccessible* owned)
    : object_(owned) {}

// The copy takes a reference of its own, since both destructors will drop one.
AccessibleObject::AccessibleObject(const AccessibleObject& other)
    : object_(other.object_ ? static_cast<AtspiAccessible*>(g_object_ref(other.object_))
                            : nullptr) {}

// The parameter is already a copy or a moved-in temporary. After the swap it carries the old
// object away and releases it, which also makes self-assignment work.
AccessibleObject& AccessibleObject::operator=(AccessibleObject other) {
    std::swap(object_, other.object_);
    return *this;
}

AccessibleObject::~AccessibleObject() {
    if (object_)
        g_object_unref(object_);
}

std::string AccessibleObject::name() const {
    CallError error;
    return object_ ? taken(atspi_accessible_get_name(object_, &error)) : std::string();
}

std::string AccessibleObject::roleName() const {
    CallError error;
    return object_ ? taken(atspi_accessible_get_role_name(object_, &error)) : std::string();
}

bool AccessibleObject::hasText() const {
    AtspiText* text = object_ ? atspi_accessible_get_text_iface(object_) : nullptr;
    // The interface getter returns a new reference. After it is dropped, the pointer is only
    // compared with null, never followed.
    if (text)
        g_object_unref(text);
    return text != nullptr;
}

std::string AccessibleObject::text() const {
    AtspiText* text = object_ ? atspi_accessible_get_text_iface(object_) : nullptr;
    if (!text)
        return {};
    CallError countError;
    const gint count = atspi_text_get_character_count(text, &countError);
    CallError textError;
    // A count of zero or below, as after a failed call, gives empty text without asking for a
    // range.
    std::string result = count > 0 ? taken(atspi_text_get_text(text, 0, count, &textError)) : "";
    g_object_unref(text);
    return result;
}

bool AccessibleObject::has(AtspiStateType state) const {
    if (!object_)
        return false;
    AtspiStateSet* states = atspi_accessible_get_state_set(object_);
    const bool found = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return found;
}

AccessibleObject::Extents AccessibleObject::extents() const {
    AtspiComponent* component = object_ ? atspi_accessible_get_component_iface(object_) : nullptr;
    if (!component)
        return {};
    CallError error;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    Extents result;
    if (rect)
        result = {rect->x, rect->y, rect->width, rect->height};
    // The rectangle is a plain allocation freed with g_free, while the component is a counted
    // object that needs an unref.
    g_free(rect);
    g_object_unref(component);
    return result;
}

std::vector<AccessibleObject> AccessibleObject::children() const {
    std::vector<AccessibleObject> result;
    if (!object_)
        return result;
    CallError countError;
    const gint count = atspi_accessible_get_child_count(object_, &countError);
    for (gint i = 0; i < count; ++i) {
        CallError childError;
        // A child that vanished since the count was taken comes back null and is left out. The
        // result can therefore be shorter than count, and a position in it need not be the child's
        // index in the program.
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object_, i, &childError))
            result.emplace_back(child);
    }
    return result;
}

AccessibleObject
AccessibleObject::find(const std::function<bool(const AccessibleObject&)>& match) const {
    // Each child is tested before what lies below it, and a whole branch is finished before the
    // next sibling. This object itself is never tested.
    for (const AccessibleObject& child : children()) {
        if (match(child))
            return child;
        if (AccessibleObject below = child.find(match); below.valid())
            return below;
    }
    return {};
}

std::vector<AccessibleObject>
AccessibleObject::findAll(const std::function<bool(const AccessibleObject&)>& match) const {
    std::vector<AccessibleObject> found;
    for (const AccessibleObject& child : children()) {
        if (match(child))
            found.push_back(child);
        // The search also goes on below an object that matched, so nested matches are all found,
        // each parent before its descendants.
        for (AccessibleObject& below : child.findAll(match))
            found.push_back(std::move(below));
    }
    return found;
}

AccessibleObject AccessibleObject::find(const std::string& roleName,
                                        const std::string& name) const {
    return find([&](const AccessibleObject& object) {
        // The role is compared first, so the name is asked for only when the role fits.
        return object.roleName() == roleName && object.name() == name;
    });
}

std::string AccessibleObject::describe(int depth) const {
    // Two spaces for each level: at depth 2 the line starts with four.
    std::string line(static_cast<std::size_t>(2 * depth), ' ');
    line += roleName() + " \"" + name() + "\"";
    if (hasText())
        line += " text=\"" + text() + "\"";
    for (const auto& [state, word] :
         {std::pair{ATSPI_STATE_SHOWING, "showing"}, std::pair{ATSPI_STATE_ENABLED, "enabled"},
          std::pair{ATSPI_STATE_CHECKED, "checked"}, std::pair{ATSPI_STATE_SELECTED, "selected"},
          std::pair{ATSPI_STATE_FOCUSED, "focused"}})
        if (has(state))
            line += std::string(" ") + word;
    line += "\n";
    for (const AccessibleObject& child : children())
        line += child.describe(depth + 1);
    return line;
}

void connectToAccessibilityBus() {
    static const bool connected = [] {
        // atspi_init answers 0 when it connects and 1 when it was already initialised; only higher
        // values are failures. A throw leaves the static uninitialised, so the next call tries
        // again.
        if (atspi_init() > 1)
            throw std::runtime_error("libatspi cannot connect to the accessibility bus");
        AtspiAccessible* desktop = atspi_get_desktop(0);
        atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
        g_object_unref(desktop);
        return true;
    }();
    (void)connected;
}

AccessibleObject applicationOf(long pid) {
    AccessibleObject desktop(atspi_get_desktop(0));
    for (AccessibleObject& application : desktop.children()) {
        CallError error;
        // The process id is asked of each application in turn, and the first that matches is
        // returned as a copy with its own reference.
        if (atspi_accessible_get_process_id(application.raw(), &error) == pid)
            return application;
    }
    return {};
}
