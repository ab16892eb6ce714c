// A stand-in for llama-server used by the tests: the same command line, readiness paths,
// chat-completions answers (streamed and not) and CORS headers, steered by environment variables
// (see README.md). One thread per connection.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::ordered_json;

namespace {

// The parsed command line. Each field keeps its default when its flag is absent. api_key starts
// from LLAMA_API_KEY and a later --api-key replaces it.
struct Options {
  std::string model;
  std::optional<std::string> mmproj;
  std::string host = "127.0.0.1";
  unsigned long port = 8080;
  unsigned long ctx_size = 4096;
  std::optional<std::string> api_key;
};

/// One scripted piece of an answer.
struct Piece {
  std::string content;
  std::string reasoning;
  // When set, this delay replaces the reply-wide delay_ms before this piece is streamed, including
  // before the first piece.
  std::optional<long> delay_ms;
};

/// One scripted answer to a chat-completions request.
struct Reply {
  std::vector<Piece> pieces;
  long delay_ms = 0;
  std::string finish_reason = "stop";
  unsigned status = 200;
  std::string body;
  // When set, streaming stops and the connection closes once this many pieces have been sent,
  // before the final event.
  std::optional<std::size_t> cut_after;
};

// Set by the load_model thread and read by every connection thread. Until it is set, requests
// other than OPTIONS get 503 (or all requests get 200 under ANSWER_ALL).
std::atomic<bool> g_ready{false};
// Shared by all connections, so successive chat requests walk the script in arrival order whatever
// connection they come on.
std::atomic<std::size_t> g_reply_index{0};
// Filled by load_replies before any connection thread starts and only read afterwards.
// load_replies never leaves it empty, which next_reply needs for size() - 1.
std::vector<Reply> g_replies;
// Written in main before the loader and connection threads start; only read after that.
Options g_options;
// Serialises appends to both log files, because every connection thread may write request records.
std::mutex g_log_mutex;

// An empty variable counts as unset.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

long env_number(const char* name, long fallback) {
  const char* value = env(name);
  // strtol gives 0 for text that is not a number, so a value such as "abc" reads as 0, not as the
  // fallback.
  return value ? std::strtol(value, nullptr, 10) : fallback;
}

bool env_flag(const char* name) {
  const char* value = env(name);
  // Any non-empty value other than "0" turns the flag on, so even "false" counts as on.
  return value != nullptr && std::string(value) != "0";
}

void sleep_ms(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string dump(const json& value) {
  // Invalid UTF-8 is replaced instead of making dump throw, so request bodies with arbitrary bytes
  // can still be logged.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Appends one JSON line to the file named by the variable, and does nothing when the variable is
// unset. The file is reopened for each record while the mutex is held.
void append_line(const char* variable, const json& record) {
  const char* file = env(variable);
  if (file == nullptr) return;
  std::lock_guard lock(g_log_mutex);
  std::ofstream out(file, std::ios::app);
  out << dump(record) << '\n';
}

[[noreturn]] void fail_to_load(const std::string& what) {
  std::fprintf(stderr, "llama_double: failed to load model: %s\n", what.c_str());
  // A real server aborts when the model cannot be loaded; keep the abort, without a core file.
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

/// The key a real server takes from `LLAMA_API_KEY` when the command line gives none (an empty
/// value counts as a key, as it does there).
std::optional<std::string> env_api_key() {
  // Uses getenv directly rather than env, so an empty LLAMA_API_KEY still yields a key.
  const char* value = std::getenv("LLAMA_API_KEY");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Gives null only for a bad number after --port, --ctx-size or the GPU-layer and thread flags, or
// for a port above 65535. A flag with no following item is skipped, and a repeated flag keeps its
// last value.
std::optional<Options> parse_args(int argc, char** argv) {
  Options options;
  options.api_key = env_api_key();
  auto number = [](const std::string& text, unsigned long& out) {
    try {
      std::size_t used = 0;
      unsigned long value = std::stoul(text, &used, 10);
      // The whole text must be digits, so "80x" is rejected instead of reading as 80.
      if (used != text.size()) return false;
      out = value;
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    // Consumes the next argv item by advancing i. It is only called when has_value holds.
    auto value = [&]() -> std::string { return has_value ? argv[++i] : std::string(); };
    unsigned long ignored = 0;
    if ((flag == "-m" || flag == "--model") && has_value) {
      options.model = value();
    } else if (flag == "--mmproj" && has_value) {
      options.mmproj = value();
    } else if (flag == "--host" && has_value) {
      options.host = value();
    } else if (flag == "--api-key" && has_value) {
      options.api_key = value();
    } else if (flag == "--port" && has_value) {
      if (!number(value(), options.port) || options.port > 65535) return std::nullopt;
    } else if ((flag == "-c" || flag == "--ctx-size") && has_value) {
      if (!number(value(), options.ctx_size)) return std::nullopt;
    } else if ((flag == "-ngl" || flag == "--n-gpu-layers" || flag == "--gpu-layers" ||
                flag == "-t" || flag == "--threads") &&
               has_value) {
      if (!number(value(), ignored)) return std::nullopt;
    } else if (flag.rfind("-", 0) == 0 && has_value && argv[i + 1][0] != '-') {
      ++i;  // an unknown option with its value
    }
    // Any other item (an unknown switch) is ignored.
  }
  return options;
}

// A scripted item without "pieces" gets the default eight-piece sentence. Each piece may be plain
// text or an object with content, reasoning and delay. For an item that is no object, value
// throws, and load_replies reports the error.
Reply parse_reply(const json& item) {
  Reply reply;
  if (item.contains("pieces")) {
    for (const auto& piece : item["pieces"]) {
      Piece out;
      if (piece.is_string()) {
        out.content = piece.get<std::string>();
      } else {
        out.content = piece.value("content", "");
        out.reasoning = piece.value("reasoning_content", "");
        if (piece.contains("delay_ms")) out.delay_ms = piece["delay_ms"].get<long>();
      }
      reply.pieces.push_back(std::move(out));
    }
  } else {
    for (const char* text : {"Hola", ",", " soy", " el", " modelo", " de", " prueba", "."}) {
      reply.pieces.push_back({text, "", std::nullopt});
    }
  }
  reply.delay_ms = item.value("delay_ms", 0L);
  reply.finish_reason = item.value("finish_reason", "stop");
  reply.status = item.value("status", 200u);
  // A string body is sent verbatim and any other JSON is serialised. A non-200 status without a
  // body gets an error object in llama-server's shape.
  if (item.contains("body")) {
    reply.body = item["body"].is_string() ? item["body"].get<std::string>() : dump(item["body"]);
  } else if (reply.status != 200) {
    reply.body = dump(json{
        {"error",
         {{"code", reply.status}, {"message", "Scripted failure"}, {"type", "server_error"}}}});
  }
  if (item.contains("cut_after")) reply.cut_after = item["cut_after"].get<std::size_t>();
  return reply;
}

// LLAMA_DOUBLE_REPLY_JSON wins over the LLAMA_DOUBLE_REPLY file. A file that cannot be read gives
// empty text, and empty text yields one default reply. A script that does not parse ends the
// process with code 2.
void load_replies() {
  std::string text;
  if (const char* inline_json = env("LLAMA_DOUBLE_REPLY_JSON")) {
    text = inline_json;
  } else if (const char* file = env("LLAMA_DOUBLE_REPLY")) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  if (text.empty()) {
    g_replies.push_back(parse_reply(json::object()));
    return;
  }
  try {
    const json script = json::parse(text);
    if (script.is_array()) {
      for (const auto& item : script) g_replies.push_back(parse_reply(item));
    } else {
      g_replies.push_back(parse_reply(script));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "llama_double: bad reply script: %s\n", error.what());
    std::_Exit(2);
  }
  // An empty array parses but adds nothing, so a default reply keeps g_replies non-empty.
  if (g_replies.empty()) g_replies.push_back(parse_reply(json::object()));
}

/// The next scripted answer; the last one repeats.
const Reply& next_reply() {
  // With three replies, the fourth request takes index 3, which is clamped to min(3, 2) = 2, so
  // the last reply repeats from then on.
  const std::size_t index = g_reply_index.fetch_add(1);
  return g_replies[std::min(index, g_replies.size() - 1)];
}

json error_body(unsigned code, const std::string& message, const std::string& type) {
  return json{{"error", {{"code", code}, {"message", message}, {"type", type}}}};
}

using Request = http::request<http::string_body>;

template <class Body>
void common_headers(const Request& request, http::response<Body>& response) {
  // Every response claims a llama.cpp server. The request's Origin is echoed as the allowed
  // origin, and keep-alive follows the request.
  response.set(http::field::server, "llama.cpp");
  auto origin = request.find(http::field::origin);
  if (origin != request.end()) {
    response.set(http::field::access_control_allow_origin, origin->value());
  }
  response.keep_alive(request.keep_alive());
}

void send_json(tcp::socket& socket, const Request& request, unsigned status,
               const std::string& body, beast::error_code& error) {
  http::response<http::string_body> response{static_cast<http::status>(status), request.version()};
  common_headers(request, response);
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.body() = body;
  // prepare_payload sets Content-Length from the body before writing.
  response.prepare_payload();
  http::write(socket, response, error);
}

void log_request(const Request& request) {
  json headers = json::object();
  for (const auto& field : request) {
    // Headers are keyed by name, so a repeated header keeps only its last value in the log.
    headers[std::string(field.name_string())] = std::string(field.value());
  }
  append_line("LLAMA_DOUBLE_REQUEST_LOG", json{{"method", std::string(request.method_string())},
                                               {"path", std::string(request.target())},
                                               {"headers", headers},
                                               {"body", request.body()}});
}

json chunk(const json& choice) {
  return json{{"choices", json::array({choice})},
              {"object", "chat.completion.chunk"},
              {"created", static_cast<long>(std::time(nullptr))},
              {"id", "chatcmpl-double"},
              {"model", g_options.model},
              {"system_fingerprint", "b0-double"}};
}

json usage(const json& body, std::size_t pieces) {
  // Rough prompt estimate: each message with string content counts size / 4 + 1, so a 10-byte
  // message counts 3. Array content counts nothing. Completion tokens equal the number of pieces.
  std::size_t prompt = 0;
  for (const auto& message : body["messages"]) {
    if (message.is_object() && message.contains("content") && message["content"].is_string()) {
      prompt += message["content"].get<std::string>().size() / 4 + 1;
    }
  }
  return json{
      {"completion_tokens", pieces}, {"prompt_tokens", prompt}, {"total_tokens", prompt + pieces}};
}

/// Streams `reply` as server-sent events; answers false when the connection must close.
bool stream_reply(tcp::socket& socket, const Request& request, const json& body,
                  const Reply& reply) {
  http::response<http::empty_body> head{http::status::ok, request.version()};
  common_headers(request, head);
  head.set(http::field::content_type, "text/event-stream");
  // Chunked encoding with no Content-Length; each server-sent event below goes out as its own HTTP
  // chunk.
  head.chunked(true);
  beast::error_code error;
  http::response_serializer<http::empty_body> serializer{head};
  http::write_header(socket, serializer, error);
  if (error) return false;
  auto event = [&](const std::string& data) {
    const std::string text = "data: " + data + "\n\n";
    asio::write(socket, http::make_chunk(asio::buffer(text)), error);
    return !error;
  };
  for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
    const Piece& piece = reply.pieces[i];
    // With cut_after = 2, pieces 0 and 1 are sent and the connection then closes. With cut_after =
    // 0, nothing follows the headers.
    if (reply.cut_after && i >= *reply.cut_after) return false;
    // A piece's own delay wins. Otherwise every piece but the first waits the reply's delay_ms.
    sleep_ms(piece.delay_ms.value_or(i > 0 ? reply.delay_ms : 0));
    json delta = json::object();
    // Content is sent whenever the piece has no reasoning, even when it is empty, so an empty
    // piece still carries "content": "".
    if (!piece.content.empty() || piece.reasoning.empty()) delta["content"] = piece.content;
    if (!piece.reasoning.empty()) delta["reasoning_content"] = piece.reasoning;
    if (!event(dump(chunk({{"finish_reason", nullptr}, {"index", 0}, {"delta", delta}})))) {
      return false;
    }
  }
  // A cut_after equal to the piece count sends every piece but drops the final event; a larger
  // value lets the final event through.
  if (reply.cut_after && reply.pieces.size() >= *reply.cut_after) return false;
  json last =
      chunk({{"finish_reason", reply.finish_reason}, {"index", 0}, {"delta", json::object()}});
  last["usage"] = usage(body, reply.pieces.size());
  last["timings"] = {{"predicted_n", reply.pieces.size()}};
  // The final event carries finish_reason, usage and timings, then "[DONE]" follows, then the
  // terminating zero-length chunk.
  if (!event(dump(last)) || !event("[DONE]")) return false;
  asio::write(socket, http::make_chunk_last(), error);
  return !error && request.keep_alive();
}

/// The request's JSON body; a body that is no JSON is answered 500 with the parser's words, as
/// llama-server answers it, and gives null.
std::optional<json> parsed_body(tcp::socket& socket, const Request& request,
                                beast::error_code& error) {
  try {
    // On a parse error the client gets a 500 carrying the parser's message, and null is returned.
    // The caller must still check error to know whether that write succeeded.
    return json::parse(request.body());
  } catch (const json::exception& parse_error) {
    send_json(socket, request, 500, dump(error_body(500, parse_error.what(), "server_error")),
              error);
    return std::nullopt;
  }
}

bool answer_chat(tcp::socket& socket, const Request& request, beast::error_code& error) {
  const std::optional<json> parsed = parsed_body(socket, request, error);
  if (!parsed) return !error && request.keep_alive();
  const json& body = *parsed;
  // The body is validated before next_reply is called, so malformed requests do not use up a
  // scripted reply.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) {
    send_json(socket, request, 400,
              dump(error_body(400, "'messages' is required", "invalid_request_error")), error);
    return !error && request.keep_alive();
  }
  const Reply& reply = next_reply();
  // A scripted failure is sent as it stands, even for a streaming request.
  if (reply.status != 200) {
    send_json(socket, request, reply.status, reply.body, error);
    return !error && request.keep_alive();
  }
  // Only a literal true for "stream" selects streaming.
  if (body.value("stream", false)) return stream_reply(socket, request, body, reply);

  // Without streaming, all pieces are joined into one message. reasoning_content appears only when
  // some piece carried reasoning.
  std::string content, reasoning;
  for (const auto& piece : reply.pieces) {
    content += piece.content;
    reasoning += piece.reasoning;
  }
  json message{{"role", "assistant"}, {"content", content}};
  if (!reasoning.empty()) message["reasoning_content"] = reasoning;
  json answer{
      {"choices",
       json::array({{{"finish_reason", reply.finish_reason}, {"index", 0}, {"message", message}}})},
      {"object", "chat.completion"},
      {"created", static_cast<long>(std::time(nullptr))},
      {"id", "chatcmpl-double"},
      {"model", g_options.model},
      {"system_fingerprint", "b0-double"},
      {"usage", usage(body, reply.pieces.size())}};
  send_json(socket, request, 200, dump(answer), error);
  return !error && request.keep_alive();
}

/// The text of a field, or "" when it is missing or no text.
std::string text_field(const json& object, const char* name) {
  // Returns empty text when the object, the field or its string type is missing, so callers need
  // no checks of their own.
  if (!object.is_object() || !object.contains(name) || !object[name].is_string()) return "";
  return object[name].get<std::string>();
}

/// The counting paths: a token for every four bytes of a text (the beginning-of-text token added
/// when asked), and a template that puts each message between a "<|role|>" line and a line break.
/// Null for a body they cannot read.
std::optional<json> counting_answer(const std::string& path, const json& body) {
  if (!body.is_object()) return std::nullopt;
  if (path == "/tokenize") {
    // The token count is the text's byte length divided by four, rounded up: 5 bytes gives (5 + 3)
    // / 4 = 2, and add_special true makes it 3. Token ids cycle through 0 to 255.
    std::size_t count = (text_field(body, "content").size() + 3) / 4;
    if (body.contains("add_special") && body["add_special"] == true) ++count;
    json tokens = json::array();
    for (std::size_t i = 0; i < count; ++i) tokens.push_back(i % 256);
    return json{{"tokens", tokens}};
  }
  // Everything past this point serves /apply-template. {"role": "user", "content": "hi"} becomes
  // "<|user|>\nhi\n<|assistant|>\n".
  if (!body.contains("messages") || !body["messages"].is_array()) return std::nullopt;
  std::string prompt;
  for (const auto& message : body["messages"]) {
    std::string text = text_field(message, "content");
    // Array content adds each part whose type is "text", appended after any string content.
    if (message.is_object() && message.contains("content") && message["content"].is_array()) {
      for (const auto& part : message["content"]) {
        if (text_field(part, "type") == "text") text += text_field(part, "text");
      }
    }
    prompt += "<|" + text_field(message, "role") + "|>\n" + text + "\n";
  }
  prompt += "<|assistant|>\n";
  return json{{"prompt", prompt}};
}

bool answer_counting(tcp::socket& socket, const Request& request, const std::string& path,
                     beast::error_code& error) {
  const std::optional<json> parsed = parsed_body(socket, request, error);
  if (!parsed) return !error && request.keep_alive();
  const json& body = *parsed;
  if (auto answer = counting_answer(path, body)) {
    send_json(socket, request, 200, dump(*answer), error);
  } else {
    send_json(socket, request, 400,
              dump(error_body(400, "invalid request", "invalid_request_error")), error);
  }
  return !error && request.keep_alive();
}

/// Answers one request; false when the connection must close.
bool answer(tcp::socket& socket, const Request& request) {
  beast::error_code error;
  // The query string is dropped, so "/health?x=1" routes as "/health".
  const std::string path(request.target().substr(0, request.target().find('?')));
  // The environment is read on every request, so this delay applies before any answer, including
  // the 503 and 401 answers.
  sleep_ms(env_number("LLAMA_DOUBLE_SLOW_MS", 0));

  // Preflight requests are checked first and never need readiness or a key, as browsers send them
  // without credentials.
  if (request.method() == http::verb::options) {
    http::response<http::string_body> response{http::status::ok, request.version()};
    common_headers(request, response);
    response.set(http::field::access_control_allow_credentials, "true");
    response.set(http::field::access_control_allow_methods, "GET, POST");
    response.set(http::field::access_control_allow_headers, "*");
    response.set(http::field::content_type, "text/html");
    response.prepare_payload();
    http::write(socket, response, error);
    return !error && request.keep_alive();
  }
  if (env_flag("LLAMA_DOUBLE_ANSWER_ALL")) {
    // A stranger on the port: 200 to everything, whatever the key, a chat with its own answer.
    if (request.method() == http::verb::post && path == "/v1/chat/completions") {
      return answer_chat(socket, request, error);
    }
    send_json(socket, request, 200, "{}", error);
    return !error && request.keep_alive();
  }

  // Readiness is checked before the key, so a client with a wrong key gets 503 while the model
  // loads.
  if (!g_ready.load()) {
    send_json(socket, request, 503, dump(error_body(503, "Loading model", "unavailable_error")),
              error);
    return !error && request.keep_alive();
  }
  // As a real server: the readiness and model-list paths (and the root page) need no key.
  const bool public_path = path == "/health" || path == "/v1/health" || path == "/models" ||
                           path == "/v1/models" || path == "/";
  // The header must equal "Bearer " plus the key exactly. With an empty key, only "Bearer " is
  // accepted.
  if (g_options.api_key && !public_path) {
    auto authorization = request.find(http::field::authorization);
    if (authorization == request.end() ||
        authorization->value() != "Bearer " + *g_options.api_key) {
      send_json(socket, request, 401,
                dump(error_body(401, "Invalid API Key", "authentication_error")), error);
      return !error && request.keep_alive();
    }
  }

  const bool get = request.method() == http::verb::get;
  const bool post = request.method() == http::verb::post;
  // With LLAMA_DOUBLE_NO_HEALTH set, the health paths fall through to the 404 answer.
  if (get && (path == "/health" || path == "/v1/health") && !env_flag("LLAMA_DOUBLE_NO_HEALTH")) {
    send_json(socket, request, 200, dump(json{{"status", "ok"}}), error);
  } else if (get && (path == "/v1/models" || path == "/models")) {
    // n_ctx_train reports the --ctx-size value, not a figure read from the model file.
    json model{{"id", g_options.model},
               {"object", "model"},
               {"created", static_cast<long>(std::time(nullptr))},
               {"owned_by", "llamacpp"},
               {"meta", {{"n_ctx_train", g_options.ctx_size}}}};
    send_json(socket, request, 200, dump(json{{"object", "list"}, {"data", json::array({model})}}),
              error);
  } else if (get && path == "/props") {
    send_json(socket, request, 200,
              dump(json{{"default_generation_settings", {{"n_ctx", g_options.ctx_size}}},
                        {"total_slots", 1},
                        {"model_path", g_options.model}}),
              error);
  } else if (post && (path == "/v1/chat/completions" || path == "/chat/completions")) {
    return answer_chat(socket, request, error);
  } else if (post && (path == "/tokenize" || path == "/apply-template")) {
    return answer_counting(socket, request, path, error);
  } else {
    send_json(socket, request, 404, dump(error_body(404, "File Not Found", "not_found_error")),
              error);
  }
  return !error && request.keep_alive();
}

// LLAMA_DOUBLE_CLOSE and LLAMA_DOUBLE_SILENT replace normal serving. Otherwise requests are read
// and answered one after another until a read fails or an answer asks to close.
void serve_connection(tcp::socket socket) {
  beast::error_code error;
  if (env_flag("LLAMA_DOUBLE_CLOSE")) {
    // Accepts and closes at once, before reading anything.
    socket.close(error);
    return;
  }
  if (env_flag("LLAMA_DOUBLE_SILENT")) {
    // Accepts and never answers: holds the connection until the peer gives up.
    char sink[4096];
    while (!error) socket.read_some(asio::buffer(sink), error);
    return;
  }
  // The buffer lives across loop turns, so bytes of a pipelined next request that were read early
  // are not lost.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // Lifts the parser's default body limit, so large prompts are read whole instead of failing
    // the read.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read(socket, buffer, parser, error);
    if (error) break;
    const Request request = parser.release();
    // Each request is logged before it is answered, so refused requests appear in the log too.
    log_request(request);
    if (!answer(socket, request)) break;
  }
  socket.shutdown(tcp::socket::shutdown_both, error);
}

/// Records what the server received: its arguments, working folder, PATH, and whether a key was
/// set (from `--api-key` or `LLAMA_API_KEY`), never the key itself.
void write_start_log(int argc, char** argv) {
  json args = json::array();
  bool api_key_set = env_api_key().has_value();
  for (int i = 1; i < argc; ++i) {
    args.push_back(argv[i]);
    // A key is counted as set only when --api-key has a following item, as in parse_args.
    if (std::string(argv[i]) == "--api-key" && i + 1 < argc) api_key_set = true;
  }
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  const char* path = std::getenv("PATH");
  append_line("LLAMA_DOUBLE_START_LOG", json{{"args", args},
                                             {"cwd", cwd.string()},
                                             {"path", path ? json(path) : json(nullptr)},
                                             {"pid", static_cast<long>(::getpid())},
                                             {"api_key_set", api_key_set}});
}

/// With LLAMA_DOUBLE_EXIT_AFTER_READY_MS: ends that long after becoming ready, with
/// LLAMA_DOUBLE_EXIT_CODE (1 when unset).
void exit_after_ready() {
  // A negative or missing value disables the timed exit. The delay runs on the load_model thread
  // after g_ready is set.
  const long after = env_number("LLAMA_DOUBLE_EXIT_AFTER_READY_MS", -1);
  if (after < 0) return;
  sleep_ms(after);
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(env_number("LLAMA_DOUBLE_EXIT_CODE", 1)));
}

// Runs on its own thread after the port is open. Under ANSWER_ALL the model file is not checked at
// all. A missing model or projector aborts the process. LLAMA_DOUBLE_NEVER_READY keeps every
// answer at 503.
void load_model() {
  if (env_flag("LLAMA_DOUBLE_ANSWER_ALL")) {
    g_ready = true;
    return;
  }
  sleep_ms(env_number("LLAMA_DOUBLE_LOAD_MS", 0));
  std::error_code error;
  if (g_options.model.empty() || !std::filesystem::is_regular_file(g_options.model, error)) {
    fail_to_load("cannot open '" + g_options.model + "'");
  }
  if (g_options.mmproj && !std::filesystem::is_regular_file(*g_options.mmproj, error)) {
    fail_to_load("cannot open projector '" + *g_options.mmproj + "'");
  }
  if (env_flag("LLAMA_DOUBLE_NEVER_READY")) return;
  g_ready = true;
  exit_after_ready();
}

}  // namespace

int main(int argc, char** argv) {
  // The start record is written before arguments are checked, so invalid command lines are logged
  // too.
  write_start_log(argc, argv);
  auto options = parse_args(argc, argv);
  if (!options) {
    std::fprintf(stderr, "llama_double: invalid argument\n");
    return 1;
  }
  g_options = *options;

  const char* code = env("LLAMA_DOUBLE_EXIT_CODE");
  // LLAMA_DOUBLE_EXIT_CODE alone means a timed exit: at once when LLAMA_DOUBLE_EXIT_AFTER_MS is
  // zero or unset, otherwise from a detached thread while the server carries on. atoi reads text
  // that is not a number as 0.
  if (code != nullptr && env("LLAMA_DOUBLE_EXIT_AFTER_READY_MS") == nullptr) {
    const int exit_code = std::atoi(code);
    const long after = env_number("LLAMA_DOUBLE_EXIT_AFTER_MS", 0);
    if (after <= 0) std::_Exit(exit_code);
    std::thread([exit_code, after] {
      sleep_ms(after);
      std::_Exit(exit_code);
    }).detach();
  }
  load_replies();

  // SIGTERM and SIGINT end the server cleanly; every thread started below inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // The signals are blocked before any thread starts, so every thread inherits the mask and only
  // the sigwait thread below receives them. SIGPIPE is ignored on the next line so that writes to
  // a closed peer fail with an error instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::thread([stop_signals] {
    int received = 0;
    // Flushes output and exits with 0 whichever of the two signals arrived, without running
    // destructors while other threads are active.
    sigwait(&stop_signals, &received);
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();

  // A slow start: nothing listens on the port yet.
  sleep_ms(env_number("LLAMA_DOUBLE_BIND_DELAY_MS", 0));

  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code error;
  const auto address = asio::ip::make_address(g_options.host, error);
  if (!error) {
    // parse_args has already rejected ports above 65535, so the cast keeps the value.
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(g_options.port));
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  // A bad host text and each failed step of opening the socket all end here with the same message
  // and exit code 1.
  if (error) {
    std::fprintf(stderr,
                 "llama_double: couldn't bind HTTP server socket, hostname: %s, port: %lu\n",
                 g_options.host.c_str(), g_options.port);
    return 1;
  }

  // Loading starts only after the port listens, so early connections get the 503 "Loading model"
  // answer.
  std::thread(load_model).detach();
  for (;;) {
    tcp::socket socket(io);
    acceptor.accept(socket, error);
    if (error) continue;
    // Each connection gets a detached thread that owns the moved socket. An accept error is
    // skipped and accepting continues.
    std::thread(serve_connection, std::move(socket)).detach();
  }
}
