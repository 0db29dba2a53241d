#include "search/commands.h"

#include <functional>

#include "command/declared.h"
#include "search/command_decls.h"
#include "search/scan.h"
#include "util/json_read.h"
#include "util/json_writer.h"
#include "util/path_text.h"

namespace tevra::search {
namespace {

using command::Job;
using command::Json;
using command::Rejection;
using command::TaskPlan;
using Provider = std::function<std::shared_ptr<SearchRegistry>()>;
using Decoded = Result<TaskPlan, Rejection>;

constexpr std::string_view kRegistrationFields[] = {"id", "path", "content", "mtime",
                                                    "deferBaseline"};

const auto optional_string = json_read::nullable(json_read::string);
const auto optional_number = json_read::nullable(json_read::f64);

// A `Registration`: an object read by member name, or an array in declaration order whose
// first four members are required (content and mtime may be null) and whose fifth may be
// left off.
Result<Registration> read_registration(const json_read::Json& value) {
  auto record =
      json_read::Record::open(value, "Registration",
                              std::vector<std::string_view>(std::begin(kRegistrationFields),
                                                            std::end(kRegistrationFields)));
  if (!record) return Err{std::move(record).error()};
  const bool array_form = value.is_array();
  Registration registration;
  TEVRA_TRY(id, record->required("id", json_read::string));
  TEVRA_TRY(path, record->required("path", util::read_path));
  TEVRA_TRY(content, array_form ? record->required("content", optional_string)
                                : record->optional("content", optional_string,
                                                   std::optional<std::string>{}));
  TEVRA_TRY(mtime, array_form
                       ? record->required("mtime", optional_number)
                       : record->optional("mtime", optional_number, std::optional<double>{}));
  TEVRA_TRY(defer, record->optional("deferBaseline", json_read::boolean, false, false));
  TEVRA_TRY(done, record->finish());
  (void)done;
  registration.id = std::move(id);
  registration.path = std::move(path);
  registration.content = std::move(content);
  registration.mtime = mtime;
  registration.defer_baseline = defer;
  return registration;
}

// Written as JSON text straight from the hits: a search of tens of thousands of documents
// answers tens of thousands of snippets. Each snippet is one string that keeps its code units
// (a lone surrogate where the window cut a pair stays itself), which the page reads as text
// without rebuilding it from numbers.
std::string hits_json_text(const std::vector<ScanHit>& hits) {
  std::size_t expected = 2;
  for (const ScanHit& hit : hits) expected += 96 + hit.id.size() + 3 * hit.fields.snippet.size();
  util::JsonWriter out(expected);
  out.begin_array();
  for (const ScanHit& hit : hits) {
    out.begin_object();
    out.key("id").string(hit.id);
    out.key("snippet").utf16_string(hit.fields.snippet);
    // Members that do not apply are left out rather than written as null.
    if (hit.fields.phrase_match) out.key("contentPhraseMatch").boolean(*hit.fields.phrase_match);
    if (hit.fields.matched_terms) {
      out.key("contentMatchedTerms").unsigned_integer(*hit.fields.matched_terms);
    }
    if (hit.fields.ranges) {
      out.key("contentMatchRanges").begin_array();
      for (const auto& [start, end] : *hit.fields.ranges) {
        out.begin_array().unsigned_integer(start).unsigned_integer(end).end_array();
      }
      out.end_array();
    }
    out.end_object();
  }
  out.end_array();
  return out.take();
}

void register_with(command::CommandTable& table, const Provider& registry_of) {
  const auto runtime_text = command::JobFailure::runtime_text();
  command::add_task<decl::LocalSearchRegister>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchRegister::Args args) -> Decoded {
        auto registry = registry_of();
        const std::uint64_t captured = registry->reset_generation();
        return TaskPlan{Job([registry, captured, entries = std::move(args.entries)] {
          auto size = registry->register_entries(entries, captured);
          if (!size) return command::reject(std::move(size).error());
          return command::answer(*size);
        })};
      });

  command::add_task<decl::LocalSearchRemove>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchRemove::Args args) -> Decoded {
        auto registry = registry_of();
        const std::uint64_t captured = registry->reset_generation();
        return TaskPlan{Job([registry, captured, ids = std::move(args.ids)] {
          return command::answer(registry->remove(ids, captured));
        })};
      });

  command::add_task<decl::LocalSearchClear>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchClear::Args) -> Decoded {
        auto registry = registry_of();
        const std::uint64_t captured = registry->reset_generation();
        return TaskPlan{
            Job([registry, captured] { return command::answer(registry->clear(captured)); })};
      });

  command::add_task<decl::LocalSearchHeads>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchHeads::Args args) -> Decoded {
        const HeadKind kind = args.front_matter_only ? HeadKind::front_matter : HeadKind::text;
        return TaskPlan{Job([registry = registry_of(), ids = std::move(args.ids), kind] {
          Json out = Json::array();
          for (const SearchHead& head : registry->heads(ids, kind)) {
            out.push_back(head_json(head));
          }
          return command::answer(std::move(out));
        })};
      });

  command::add_task<decl::LocalSearchBaselines>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchBaselines::Args args) -> Decoded {
        return TaskPlan{Job([registry = registry_of(), ids = std::move(args.ids)] {
          Json out = Json::array();
          for (const SearchBaseline& baseline : registry->baselines(ids)) {
            out.push_back(baseline_json(baseline));
          }
          return command::answer(std::move(out));
        })};
      });

  command::add_task<decl::LocalSearchLinks>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchLinks::Args args) -> Decoded {
        return TaskPlan{Job([registry = registry_of(), ids = std::move(args.ids)] {
          return command::answer(Json(registry->links(ids)));
        })};
      });

  command::add_task<decl::LocalSearchScan>(
      table, runtime_text,
      [registry_of](const command::Host&, const command::InvokeRequest&,
                    decl::LocalSearchScan::Args args) -> Decoded {
        auto registry = registry_of();
        ScanRequest request;
        request.generation = args.generation;
        request.needle.assign(args.needle.begin(), args.needle.end());
        request.fallback_length = args.fallback_length;
        request.captured_reset = registry->reset_generation();
        // Raised for every request, even one too short to search, so that a new
        // search (or an emptied field) stops the ones before it at once.
        registry->raise_scan_generation(request.generation, request.captured_reset);
        return TaskPlan{Job([registry, request = std::move(request)] {
          auto hits = run_scan(*registry, request);
          if (!hits) return command::reject(std::move(hits).error());
          return command::Outcome(command::Answer(command::JsonText{hits_json_text(*hits)}));
        })};
      });
}

}  // namespace

std::shared_ptr<SearchRegistry> shared_registry() {
  // Never destroyed: a search may still be running on the blocking pool while the process
  // ends, and it must not find its registry gone.
  static const auto* registry =
      new std::shared_ptr<SearchRegistry>(std::make_shared<SearchRegistry>(file_document_source()));
  return *registry;
}

void register_commands(command::CommandTable& table) {
  register_with(table, [] { return shared_registry(); });
}

void register_commands(command::CommandTable& table, std::shared_ptr<SearchRegistry> registry) {
  register_with(table, [registry = std::move(registry)] { return registry; });
}

Result<std::vector<Registration>> read_registrations(const json_read::Json& value) {
  return json_read::list(value, read_registration);
}

Json head_json(const SearchHead& head) {
  Json out = Json::object();
  out["id"] = head.id;
  out["content"] = head.content;
  out["mtime"] = head.mtime;
  // What describes the whole text is left out when only part of the file was read.
  if (head.whole) {
    out["hash"] = head.hash;
    out["lossy"] = head.lossy;
  }
  out["stable"] = head.stable;
  out["truncated"] = head.truncated;
  if (head.whole) out["utf16Units"] = head.utf16_units;
  return out;
}

Json baseline_json(const SearchBaseline& baseline) {
  Json out = Json::object();
  out["id"] = baseline.id;
  out["hash"] = baseline.hash;
  out["mtime"] = baseline.mtime;
  out["lossy"] = baseline.lossy;
  return out;
}

}  // namespace tevra::search
