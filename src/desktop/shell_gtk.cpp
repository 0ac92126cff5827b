#include "desktop/shell_gtk.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <future>

#include "desktop/assets.h"
#include "desktop/bridge_queue.h"
#include "desktop/bridge_runtime.h"
#include "desktop/dispatch.h"
#include "desktop/menu.h"
#include "log/logger.h"
#include "support/strings.h"

namespace tavrin::desktop {

// ---------------------------------------------------------------------------------------------
// Threads: GTK may only be touched on the main thread. Service operations run on worker threads
// and reach the shell through these helpers.

namespace {

template <typename F>
auto onMainThread(F&& work) -> decltype(work()) {
  using R = decltype(work());
  if (g_main_context_is_owner(g_main_context_default())) return work();
  std::packaged_task<R()> task(std::forward<F>(work));
  auto result = task.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &task);
  return result.get();
}

// Runs work on the main thread later, without waiting for it.
void postToMainThread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        (*fn)();
        return G_SOURCE_REMOVE;
      },
      heap);
}

GdkPixbuf* iconPixbuf(int size) {
  std::string_view png = appIconPng();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_stream_at_scale(stream, size, size, TRUE, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

bool isAppUri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

}  // namespace

std::string gtkAccelerator(const std::string& accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    size_t plus = rest.find('+', 1);  // a lone "+" key stays a key
    if (plus == std::string_view::npos) break;
    std::string_view mod = rest.substr(0, plus);
    rest.remove_prefix(plus + 1);
    std::string m = asciiLower(mod);
    if (m == "cmdorctrl" || m == "ctrl" || m == "control" || m == "cmd" || m == "command")
      out += "<Control>";
    else if (m == "shift")
      out += "<Shift>";
    else if (m == "alt" || m == "option")
      out += "<Alt>";
    else if (m == "super")
      out += "<Super>";
  }
  static const std::pair<std::string_view, std::string_view> names[] = {
      {",", "comma"}, {".", "period"}, {"/", "slash"},     {"+", "plus"},
      {"-", "minus"}, {"=", "equal"},  {";", "semicolon"},
  };
  for (const auto& [key, name] : names) {
    if (rest == key) return out + std::string(name);
  }
  return out + std::string(rest);
}

std::vector<std::string> pathsFromUriList(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path != nullptr) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  return paths;
}

// ---------------------------------------------------------------------------------------------

struct GtkShell::Impl {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkAccelGroup* accel = nullptr;
  AppService* service = nullptr;
  BridgeQueue calls;              // the page's service calls, off this thread
  std::vector<MenuItem> menuBar;  // owns the click handlers of the menu widgets
  MenuHandler menuHandler;
  GtkWidget* recentMenu = nullptr;    // the "Open Recent" submenu
  std::vector<MenuItem> recentItems;  // owns the click handlers of its entries
  bool dropPending = false;
  // The page is loaded and its web process alive: only then can it be asked about unsaved edits.
  bool pageAlive = false;
  bool quitting = false;

  void emitToPage(const std::string& name, const Json& data) {
    std::string script = "window.__tavrinEmit&&window.__tavrinEmit(" + jsonCompact(Json(name)) +
                         "," + jsonCompact(data) + ")";
    postToMainThread([this, script = std::move(script)] {
      if (view != nullptr)
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    });
  }

  void runEditing(const char* command) {
    if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
  }

  void quit() {
    quitting = true;
    if (window != nullptr) gtk_widget_destroy(window);
  }

  // Quit and the close button first ask the page, which settles unsaved edits and then calls the
  // service's Quit. A page that cannot answer (not loaded, crashed, hung) cannot hold edits the
  // user could still save, so the window then closes at once.
  void requestQuit() {
    bool responsive = view != nullptr && webkit_web_view_get_is_web_process_responsive(view);
    if (pageAlive && responsive) {
      emitToPage("menu", Json("quit"));
    } else {
      quit();
    }
  }

  // Commands the page's editor must handle itself: its undo history and selection are its own.
  void toPage(const char* id) { emitToPage("menu", Json(id)); }

  GtkWidget* menuItem(const std::string& label, const std::string& accelerator,
                      std::function<void()>* onClick) {
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    if (!accelerator.empty()) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtkAccelerator(accelerator).c_str(), &key, &mods);
      if (key != 0)
        gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
    }
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer fn) {
                       auto* run = static_cast<std::function<void()>*>(fn);
                       if (*run) (*run)();
                     }),
                     onClick);
    return item;
  }

  // Standard items are closures owned by this object, kept in a list so their addresses stay fixed.
  std::vector<std::unique_ptr<std::function<void()>>> standardActions;
  std::function<void()>* action(std::function<void()> fn) {
    standardActions.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
    return standardActions.back().get();
  }

  GtkWidget* editMenu() {
    GtkWidget* menu = gtk_menu_new();
    // Undo, redo and select-all go to the page (the editor keeps its own history); cut, copy and
    // paste are the web view's editing commands, which the editor receives as clipboard events.
    struct Entry {
      const char* label;
      const char* accel;
      const char* command;
      const char* pageCommand;
    } entries[] = {
        {"Undo", "CmdOrCtrl+z", nullptr, "undo"},
        {"Redo", "CmdOrCtrl+Shift+z", nullptr, "redo"},
        {nullptr, nullptr, nullptr, nullptr},
        {"Cut", "CmdOrCtrl+x", WEBKIT_EDITING_COMMAND_CUT, nullptr},
        {"Copy", "CmdOrCtrl+c", WEBKIT_EDITING_COMMAND_COPY, nullptr},
        {"Paste", "CmdOrCtrl+v", WEBKIT_EDITING_COMMAND_PASTE, nullptr},
        {"Select All", "CmdOrCtrl+a", nullptr, "select-all"},
    };
    for (const Entry& e : entries) {
      if (e.label == nullptr) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      std::function<void()> run;
      if (e.pageCommand != nullptr) {
        run = [this, id = e.pageCommand] { toPage(id); };
      } else {
        run = [this, command = std::string(e.command)] { runEditing(command.c_str()); };
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                            menuItem(e.label, e.accel, action(std::move(run))));
    }
    GtkWidget* top = gtk_menu_item_new_with_label("Edit");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    return top;
  }

  // "Open Recent" is filled each time the File menu opens (its item is mapped then), so it shows
  // the list as it is now and which of its files are gone.
  GtkWidget* recentFilesItem() {
    recentMenu = gtk_menu_new();
    GtkWidget* top = gtk_menu_item_new_with_label(kRecentFilesTitle);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), recentMenu);
    g_signal_connect(top, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       static_cast<Impl*>(data)->fillRecentMenu();
                     }),
                     this);
    return top;
  }

  void fillRecentMenu() {
    if (recentMenu == nullptr || service == nullptr) return;
    // The widgets go before the handlers they point at.
    GList* children = gtk_container_get_children(GTK_CONTAINER(recentMenu));
    for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    recentItems = recentMenuItems(
        service->recentFiles(),
        [this](const std::string& path) { emitToPage("open-recent", Json(path)); }, menuHandler);
    for (MenuItem& item : recentItems) {
      if (GtkWidget* w = widgetFor(item)) {
        gtk_menu_shell_append(GTK_MENU_SHELL(recentMenu), w);
        gtk_widget_show(w);
      }
    }
  }

  GtkWidget* widgetFor(MenuItem& item) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        return gtk_separator_menu_item_new();
      case MenuItem::Kind::Item: {
        GtkWidget* widget = menuItem(item.label, item.accelerator, &item.onClick);
        gtk_widget_set_sensitive(widget, item.enabled);
        if (item.dimmed) {
          gchar* escaped = g_markup_escape_text(item.label.c_str(), -1);
          std::string markup = std::string("<span fgalpha=\"50%\">") + escaped + "</span>";
          g_free(escaped);
          gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(widget))), markup.c_str());
        }
        return widget;
      }
      case MenuItem::Kind::Submenu: {
        GtkWidget* menu = gtk_menu_new();
        for (MenuItem& child : item.children) {
          if (GtkWidget* w = widgetFor(child)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        }
        GtkWidget* top = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        return top;
      }
      case MenuItem::Kind::Standard:
        switch (item.role) {
          case StandardRole::Quit:
            return menuItem("Quit", "CmdOrCtrl+q", action([this] { requestQuit(); }));
          case StandardRole::EditMenu:
            return editMenu();
          case StandardRole::RecentFiles:
            return recentFilesItem();
          default:
            return nullptr;  // macOS-only roles have no counterpart here
        }
    }
    return nullptr;
  }
};

// The web process of a book-length document leaves megabytes of garbage a keystroke (the
// preview's HTML is a new string each time), which its collector, paced by what is allocated, may
// keep for long. Past 300 MB of its own memory it is asked every 2 s to give back what it no
// longer uses; WebKit's own settings wait far longer. Its kill threshold stays unset: it is never
// ended for its size.
WebKitWebContext* windowContext() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, 4000);             // MB
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.9);          // 3.6 GB
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.075);  // 300 MB
  webkit_memory_pressure_settings_set_poll_interval(memory, 2);               // seconds
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

// ---------------------------------------------------------------------------------------------
// WebKit callbacks.

namespace {

void finishNotFound(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Compiled-in bytes are served without a copy.
void finishStatic(WebKitURISchemeRequest* request, std::string_view bytes, const char* type) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), type);
  g_object_unref(stream);
}

// Module scripts run only when served as JavaScript.
const char* fileType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".css")) return "text/css";
  return "text/javascript";
}

constexpr std::string_view kDocumentPrefix = "/doc/";

// The app origin serves the page, its editor's files and, under /doc/, the pictures of the open
// document, which the preview's base address points at.
void serveAppScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (!isAppUri(webkit_uri_scheme_request_get_uri(request))) return finishNotFound(request);
  if (path == "/") path = "/index.html";
  if (std::string_view file = pageFile(path); !file.empty())
    return finishStatic(request, file, fileType(path));
  if (!path.starts_with(kDocumentPrefix) || impl->service == nullptr)
    return finishNotFound(request);
  auto picture = impl->service->documentPicture(path.substr(kDocumentPrefix.size()));
  if (!picture) {
    log::Get().Debug("preview picture refused",
                     Json{{"path", std::string(path)}, {"error", picture.error().message()}});
    return finishNotFound(request);
  }
  auto* held = new Picture(std::move(*picture));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->bytes.data(), held->bytes.size(), [](gpointer p) { delete static_cast<Picture*>(p); },
      held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(held->bytes.size()),
                                   held->mimeType.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The reply to one bridge call, handed back to the main thread, where WebKit takes it.
struct Answer {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  // `value`, when not empty, is the result's long "value" text, sent beside the JSON rather than
  // inside it (see splitLongValue).
  void send(std::string json, std::string error, std::string value = {}) {
    postToMainThread([reply = reply, context = context, json = std::move(json),
                      error = std::move(error), value = std::move(value)] {
      if (!error.empty()) {
        webkit_script_message_reply_return_error_message(reply, error.c_str());
      } else if (value.empty()) {
        JSCValue* text = jsc_value_new_string(context, json.c_str());
        webkit_script_message_reply_return_value(reply, text);
        g_object_unref(text);
      } else {
        JSCValue* both = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* text = jsc_value_new_string(context, json.c_str());
        GBytes* bytes = g_bytes_new_static(value.data(), value.size());
        JSCValue* longValue = jsc_value_new_string_from_bytes(context, bytes);
        jsc_value_object_set_property(both, "json", text);
        jsc_value_object_set_property(both, "value", longValue);
        webkit_script_message_reply_return_value(reply, both);
        g_object_unref(longValue);
        g_bytes_unref(bytes);
        g_object_unref(text);
        g_object_unref(both);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
};

// A long document's text or preview would cross to the page inside the JSON: escaped, parsed and
// copied on both sides, tens of megabytes for a book. From this length on the result's "value"
// text goes beside the JSON as a string of its own, which the page's bridge puts back.
constexpr size_t kLongValue = 1 << 16;

std::string splitLongValue(OrderedJson& result) {
  if (!result.is_object()) return {};
  auto it = result.find("value");
  if (it == result.end() || !it->is_string() ||
      it->get_ref<const std::string&>().size() < kLongValue)
    return {};
  std::string value = std::move(it->get_ref<std::string&>());
  result.erase(it);
  return value;
}

// The operation's name as the page's bridge writes it first ({"name":"Preview",...}), read
// without parsing the rest; empty when the call is written otherwise.
std::string operationName(std::string_view call) {
  constexpr std::string_view prefix = R"({"name":")";
  if (!call.starts_with(prefix)) return "";
  size_t end = call.find('"', prefix.size());
  if (end == std::string_view::npos) return "";
  std::string name(call.substr(prefix.size(), end - prefix.size()));
  return name.find('\\') == std::string::npos ? name : "";
}

// Calls that carry or answer this much (a long document's text or preview) give their memory back.
constexpr size_t kLargeCall = 1 << 20;

// Previews of text that has changed since are of no use: only the newest waiting one runs.
std::string coalesceKey(const std::string& name) {
  return name == "Preview" || name == "PreviewEdit" ? "preview" : "";
}

// Only the app page in the main frame reaches the service: the sandboxed preview frame cannot run
// scripts, and navigation away from the app origin is refused below.
gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (!isAppUri(webkit_web_view_get_uri(impl->view)) || !jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "bridge refused");
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(message);
  std::string text = raw;
  g_free(raw);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(message);
  g_object_ref(context);
  auto answer = std::make_shared<Answer>(Answer{reply, context});
  AppService* service = impl->service;
  // A call may carry a whole long document: it is parsed on the worker, not on the window's thread.
  std::string name = operationName(text);
  impl->calls.post(
      coalesceKey(name),
      [service, text = std::move(text), answer] {
        auto request = parseJson(text);
        if (!request || !request->is_object() || !request->contains("name") ||
            !(*request)["name"].is_string()) {
          return answer->send("", "bridge: malformed call");
        }
        std::string op = (*request)["name"].get<std::string>();
        auto result = dispatch(*service, op, request->value("args", Json::array()));
        log::Get().Debug("bridge call", Json{{"operation", op}, {"ok", result.has_value()}});
        std::string value = result ? splitLongValue(*result) : std::string();
        std::string json = result ? jsonCompact(*result) : std::string();
        const bool large = text.size() + json.size() + value.size() > kLargeCall;
        answer->send(std::move(json), result ? std::string() : result.error().message(),
                     std::move(value));
        // A long document's call leaves megabytes of freed parse and render buffers in the
        // allocator, which keeps them from the system after the first large free raised its
        // threshold for mapping blocks of their own.
        if (large) malloc_trim(0);
      },
      [name, answer] {
        log::Get().Debug("bridge call dropped", Json{{"operation", name}});
        answer->send("", name + " superseded by a newer call");
      });
  return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  bool inPage = isAppUri(uri) || target.starts_with("about:");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inPage) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user clicked opens in the user's own browser; nothing else leaves the page.
  bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (clicked && (target.starts_with("https://") || target.starts_with("http://") ||
                  target.starts_with("mailto:"))) {
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page names the document and its unsaved state in its title; the window shows it.
void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (impl->window != nullptr)
    gtk_window_set_title(GTK_WINDOW(impl->window), title != nullptr && *title ? title : kAppName);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (event == WEBKIT_LOAD_STARTED) impl->pageAlive = false;
  if (event == WEBKIT_LOAD_FINISHED) impl->pageAlive = isAppUri(webkit_web_view_get_uri(view));
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  static_cast<GtkShell::Impl*>(data)->pageAlive = false;
  log::Get().System("web process ended", Json{{"reason", static_cast<int>(reason)}});
}

// The close button asks the page first, like Quit; the page closes the window through Quit.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (impl->quitting) return FALSE;
  impl->requestQuit();
  return TRUE;
}

// Dark mode follows the desktop: the GNOME colour-scheme setting or a dark GTK theme. WebKit then
// reports prefers-color-scheme: dark to the page.
bool followSystemDarkTheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean preferDark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme,
               nullptr);
  bool dark = preferDark != FALSE ||
              (theme != nullptr && asciiLower(theme).find("dark") != std::string::npos);
  g_free(theme);
  const char* envTheme = std::getenv("GTK_THEME");
  if (envTheme != nullptr && asciiLower(envTheme).find("dark") != std::string::npos) dark = true;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (GSettingsSchema* schema = source != nullptr ? g_settings_schema_source_lookup(
                                                        source, "org.gnome.desktop.interface", TRUE)
                                                  : nullptr) {
    if (g_settings_schema_has_key(schema, "color-scheme")) {
      GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
      gchar* scheme = g_settings_get_string(gnome, "color-scheme");
      if (scheme != nullptr && std::string_view(scheme) == "prefer-dark") dark = true;
      g_free(scheme);
      g_object_unref(gnome);
    }
    g_settings_schema_unref(schema);
  }
  if (dark) g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return dark;
}

gboolean onDragDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->dropPending = true;
  return FALSE;  // WebKit goes on to deliver the drop to the page
}

void onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (!impl->dropPending) return;  // data asked for while hovering, not a drop
  impl->dropPending = false;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  impl->emitToPage("files-dropped", Json(pathsFromUriList(uris)));
}

std::vector<std::string> chooserFilenames(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = files; it != nullptr; it = it->next) {
    out.emplace_back(static_cast<char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  return out;
}

void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.displayName.c_str());
    std::string_view patterns = f.pattern;
    while (!patterns.empty()) {
      size_t semi = patterns.find(';');
      std::string one(patterns.substr(0, semi));
      if (!one.empty()) gtk_file_filter_add_pattern(filter, one.c_str());
      patterns = semi == std::string_view::npos ? std::string_view() : patterns.substr(semi + 1);
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Test switch: with TAVRIN_AUTOMATION=1 in the environment, WebKitWebDriver may drive this window
// (the page tests run against the real window this way). Off unless a test sets it.
bool automationRequested() {
  const char* value = g_getenv("TAVRIN_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

// The driver's session takes over the one web view there is instead of opening a browser window.
void allowAutomation(WebKitWebContext* context, GtkShell::Impl* impl) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, kAppName);
        webkit_application_info_set_version(info, 0, 2, 1);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                           return static_cast<GtkShell::Impl*>(d)->view;
                         }),
                         data);
      }),
      impl);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool GtkShell::initToolkit() { return gtk_init_check(nullptr, nullptr) == TRUE; }

GtkShell::GtkShell() : impl_(std::make_unique<Impl>()) {}

void GtkShell::createWindow(AppService& service) {
  Impl& d = *impl_;
  d.service = &service;
  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(d.window), kAppName);
  gtk_window_set_default_size(GTK_WINDOW(d.window), 1100, 760);
  GdkGeometry hints{};
  hints.min_width = 720;
  hints.min_height = 480;
  gtk_window_set_geometry_hints(GTK_WINDOW(d.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = iconPixbuf(256)) {
    gtk_window_set_icon(GTK_WINDOW(d.window), icon);
    g_object_unref(icon);
  }
  g_signal_connect(d.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Impl*>(data)->window = nullptr;
                     static_cast<Impl*>(data)->view = nullptr;
                     gtk_main_quit();
                   }),
                   &d);
  d.accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(d.window), d.accel);

  // The menu: "about" shows the About box, every other command goes to the page.
  d.menuHandler = [this](const std::string& id) {
    if (id == "about") {
      about();
    } else {
      log::Get().Debug("menu command", Json{{"id", id}});
      impl_->emitToPage("menu", Json(id));
    }
  };
  d.menuBar = buildAppMenu(kPlatform, d.menuHandler);
  GtkWidget* bar = gtk_menu_bar_new();
  for (MenuItem& item : d.menuBar) {
    if (GtkWidget* w = d.widgetFor(item)) gtk_menu_shell_append(GTK_MENU_SHELL(bar), w);
  }

  WebKitWebContext* context = windowContext();
  // One local page and its preview: the browser's caches for visited sites (pages kept for going
  // back, decoded resources kept for other pages) only cost memory here.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "tavrin", serveAppScheme, &d, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "tavrin");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* runtime =
      webkit_user_script_new(kBridgeRuntime, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, runtime);
  webkit_user_script_unref(runtime);
  g_signal_connect(content, "script-message-with-reply-received::tavrin",
                   G_CALLBACK(onBridgeMessage), &d);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrin",
                                                                         nullptr);

  bool automated = automationRequested();
  if (automated) allowAutomation(context, &d);
  d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automated, nullptr));
  // "Copy for Google Docs" writes text/html and text/plain through the page's clipboard API, which
  // WebKit grants to scripts only with this switch; only the app's own page runs scripts here.
  webkit_settings_set_javascript_can_access_clipboard(webkit_web_view_get_settings(d.view), TRUE);
  // Text, tables and pictures gain nothing from GPU compositing, while its GL stack (a software
  // renderer with a compiler in it where there is no GPU) costs the web process over 100 MB, and
  // a book-length preview painted no faster with it.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(d.view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  bool dark = followSystemDarkTheme();
  GdkRGBA background = dark ? GdkRGBA{0.11, 0.11, 0.118, 1.0} : GdkRGBA{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(d.view, &background);
  if (std::getenv("TAVRIN_PAGE_CONSOLE") != nullptr) {
    // For measuring the page from outside (bench/): WebKit writes its console lines to standard
    // error.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(d.view), TRUE);
  }
  g_signal_connect(d.view, "notify::title", G_CALLBACK(onTitleChanged), &d);
  g_signal_connect(d.view, "load-changed", G_CALLBACK(onLoadChanged), &d);
  g_signal_connect(d.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &d);
  g_signal_connect(d.window, "delete-event", G_CALLBACK(onDeleteEvent), &d);
  g_signal_connect(d.view, "decide-policy", G_CALLBACK(onDecidePolicy), &d);
  g_signal_connect(d.view, "drag-drop", G_CALLBACK(onDragDrop), &d);
  g_signal_connect(d.view, "drag-data-received", G_CALLBACK(onDragDataReceived), &d);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(d.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(d.window), box);
  webkit_web_view_load_uri(d.view, (std::string(kAppOrigin) + "/").c_str());
  gtk_widget_show_all(d.window);
  gtk_widget_grab_focus(GTK_WIDGET(d.view));
  service.windowShown();
}

GtkShell::~GtkShell() { stopCalls(); }

// Calls still running may wait for the main loop (dialogs, replies): it turns while they end,
// before the service they use goes away.
void GtkShell::stopCalls() {
  impl_->calls.stop([] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  });
}

void GtkShell::run() {
  gtk_main();
  stopCalls();
}

Result<std::vector<std::string>> GtkShell::chooseFilesToOpen(const OpenDialogOptions& options) {
  return onMainThread([&]() -> Result<std::vector<std::string>> {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    addFilters(chooser, options.filters);
    std::vector<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
      chosen = chooserFilenames(chooser);
    g_object_unref(dialog);
    return chosen;
  });
}

Result<std::string> GtkShell::chooseFolder(const std::string& title) {
  return onMainThread([&]() -> Result<std::string> {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    std::string chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      auto names = chooserFilenames(GTK_FILE_CHOOSER(dialog));
      if (!names.empty()) chosen = names.front();
    }
    g_object_unref(dialog);
    return chosen;
  });
}

Result<std::string> GtkShell::chooseSavePath(const SaveDialogOptions& options) {
  return onMainThread([&]() -> Result<std::string> {
    GtkWindow* parent =
        options.attachToWindow && impl_->window != nullptr ? GTK_WINDOW(impl_->window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.message.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_create_folders(chooser, options.canCreateFolders);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.folder.empty())
      gtk_file_chooser_set_current_folder(chooser, options.folder.c_str());
    gtk_file_chooser_set_current_name(chooser, options.defaultName.c_str());
    addFilters(chooser, options.filters);
    std::string chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      auto names = chooserFilenames(chooser);
      if (!names.empty()) chosen = names.front();
    }
    g_object_unref(dialog);
    return chosen;
  });
}

bool GtkShell::setClipboardText(const std::string& text) {
  return onMainThread([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return false;
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);  // keeps the text after the program ends
    return true;
  });
}

void GtkShell::about() {
  postToMainThread([this] {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, kAppName);
    gtk_about_dialog_set_comments(about, kAppDescription);
    if (GdkPixbuf* logo = iconPixbuf(128)) {
      gtk_about_dialog_set_logo(about, logo);
      g_object_unref(logo);
    }
    if (impl_->window != nullptr)
      gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(impl_->window));
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  });
}

void GtkShell::emit(const std::string& name, const Json& data) { impl_->emitToPage(name, data); }

void GtkShell::quit() {
  postToMainThread([this] { impl_->quit(); });
}

bool GtkShell::openPath(const std::string& path) {
  return onMainThread([&] {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return false;
    gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    return ok != FALSE;
  });
}

// The file manager's D-Bus interface selects the file in its folder; without one, the folder
// itself opens in the default application.
bool GtkShell::showInFolder(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  bool shown = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (reply != nullptr) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_free(uri);
  if (shown) return true;
  std::string folder =
      path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  return !folder.empty() && openPath(folder);
}

}  // namespace tavrin::desktop
