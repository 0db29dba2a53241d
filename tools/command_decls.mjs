#!/usr/bin/env node
// The command declarations, turned into what each half of the program needs of them. Every
// command the page may call is declared once, in the declaration file of the folder that carries
// it (src/<folder>/commands.json, or src/<folder>/<group>.commands.json where a folder holds
// several plugins); src/README.md describes the format. From them come:
//
//   node tools/command_decls.mjs cpp <catalogue.cpp> <declaration.json>=<header.h>...
//     one C++ header per declaration file (the name, handling and typed argument decoder of
//     each command) and the catalogue of every declaration (names, plugins, permissions), which
//     the permission table and the tests read;
//   node tools/command_decls.mjs ts <client.ts>
//     the page's typed client: one function per command, with its argument and answer types.
//
// A declaration that breaks the format stops the build with the file and command named.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { programVersion } from './version.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SRC = join(ROOT, 'src');

// ---------------------------------------------------------------------------------------------
// Reading and checking the declarations

class DeclarationError extends Error {}

function fail(where, message) {
  throw new DeclarationError(`${where}: ${message}`);
}

// The argument types the native decoder reads without help, with the page's type of each.
const BUILTIN = {
  string: 'string',
  // A file's path: text on the page, the name's own bytes on the native side (a name that is
  // not UTF-8 travels escaped; see src/util/path_text.h).
  path: 'string',
  'path[]': 'string[]',
  boolean: 'boolean',
  number: 'number',
  u32: 'number',
  u64: 'number',
  'string[]': 'string[]',
  bytes: 'number[]',
  utf16: 'number[]',
  json: 'unknown',
  channel: 'Channel'
};
// Those that may be left out (or sent as null).
const OPTIONAL_BUILTIN = new Set([
  'string',
  'path',
  'path[]',
  'boolean',
  'number',
  'u32',
  'u64',
  'string[]',
  'json'
]);

const CPP_KEYWORDS = new Set(
  (
    'alignas alignof and asm auto bool break case catch char class const constexpr continue ' +
    'decltype default delete do double else enum explicit export extern false float for friend ' +
    'goto if inline int long mutable namespace new noexcept not nullptr operator or private ' +
    'protected public register return short signed sizeof static struct switch template this ' +
    'throw true try typedef typeid typename union unsigned using virtual void volatile while'
  ).split(' ')
);

const FILE_KEYS = new Set([
  'about',
  'plugin',
  'manifest',
  'namespace',
  'include',
  'types',
  'commands'
]);
const COMMAND_KEYS = new Set([
  'about',
  'run',
  'args',
  'answer',
  'permission',
  'also_granted_by',
  'client'
]);
const ARG_KEYS = new Set(['type', 'read', 'default', 'header', 'body', 'lenient', 'message']);

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function checkKeys(where, object, allowed) {
  for (const key of Object.keys(object)) {
    if (!allowed.has(key)) fail(where, `unknown member "${key}"`);
  }
}

/** "fromRoot" -> "from_root", "set_title" -> "set_title". */
export function snakeCase(name) {
  return name
    .replace(/[-\s]+/g, '_')
    .replace(/([a-z0-9])([A-Z])/g, '$1_$2')
    .toLowerCase();
}

/** "fs_read_text_file" -> "FsReadTextFile", "clipboard-manager" -> "ClipboardManager". */
export function pascalCase(name) {
  return snakeCase(name)
    .split('_')
    .filter(Boolean)
    .map((part) => part[0].toUpperCase() + part.slice(1))
    .join('');
}

function camelCase(name) {
  const pascal = pascalCase(name);
  return pascal[0].toLowerCase() + pascal.slice(1);
}

function readArg(where, key, raw, enums) {
  const arg = typeof raw === 'string' ? { type: raw } : raw;
  if (!isObject(arg)) fail(where, `argument "${key}" is neither a type nor a record`);
  checkKeys(`${where}, argument "${key}"`, arg, ARG_KEYS);
  if (typeof arg.type !== 'string' || arg.type === '') {
    fail(where, `argument "${key}" names no type`);
  }
  if (!/^[A-Za-z][A-Za-z0-9]*$/.test(key)) fail(where, `argument key "${key}" is not a plain name`);
  const optional = arg.type.endsWith('?');
  const type = optional ? arg.type.slice(0, -1) : arg.type;
  const field = snakeCase(key);
  const out = {
    key,
    field: CPP_KEYWORDS.has(field) ? `${field}_` : field,
    type,
    optional,
    read: arg.read,
    default: arg.default,
    header: arg.header,
    body: arg.body === true,
    lenient: arg.lenient === true,
    message: arg.message ?? 'unknown'
  };
  const at = `${where}, argument "${key}"`;
  if (out.read !== undefined) {
    if (typeof out.read !== 'string' || !/^[A-Za-z_][A-Za-z0-9_:]*$/.test(out.read)) {
      fail(at, '"read" must name a C++ function');
    }
  } else if (enums.has(type)) {
    if (out.default !== undefined && !enums.get(type).includes(out.default)) {
      fail(at, `the default "${out.default}" is not one of ${type}'s variants`);
    }
  } else if (!(type in BUILTIN)) {
    fail(at, `type "${type}" is neither built in nor an enumeration; a record needs "read"`);
  } else if (optional && !OPTIONAL_BUILTIN.has(type)) {
    fail(at, `a ${type} argument cannot be optional`);
  }
  if (out.default !== undefined) {
    if (!optional) fail(at, 'only an optional argument has a default');
    const fits = enums.has(type) || (type === 'boolean' && typeof out.default === 'boolean');
    if (!fits || out.read !== undefined) fail(at, 'a default is for a flag or an enumeration');
  }
  if (out.lenient && !optional) fail(at, 'only an optional argument may be lenient');
  if (out.lenient && out.default !== undefined) fail(at, 'a lenient argument has no default');
  if (out.lenient && type === 'json') fail(at, 'a JSON value is never read leniently');
  if (
    out.header !== undefined &&
    (typeof out.header !== 'string' || optional || (type !== 'string' && type !== 'path'))
  ) {
    fail(at, 'a header carries a required text');
  }
  if (out.body && (type !== 'bytes' || optional)) fail(at, 'only a bytes argument is the body');
  if (out.message !== 'unknown' && type !== 'channel') fail(at, '"message" is for a channel');
  return out;
}

function readCommand(where, name, raw, file, enums) {
  if (!isObject(raw)) fail(where, 'is not a record');
  checkKeys(where, raw, COMMAND_KEYS);
  if (raw.run !== 'direct' && raw.run !== 'task') fail(where, '"run" must be "direct" or "task"');
  if (typeof raw.answer !== 'string' || raw.answer === '') fail(where, 'names no "answer" type');
  const args = isObject(raw.args) ? raw.args : {};
  if (raw.args !== undefined && !isObject(raw.args)) fail(where, '"args" is not a record');
  const command = {
    name,
    about: raw.about,
    run: raw.run,
    answer: raw.answer,
    args: Object.entries(args).map(([key, arg]) => readArg(where, key, arg, enums)),
    permission: raw.permission,
    alsoGrantedBy: raw.also_granted_by ?? [],
    client: raw.client ?? camelCase(file.plugin ? `${file.plugin}_${name}` : name)
  };
  const bodies = command.args.filter((arg) => arg.body);
  const headers = command.args.filter((arg) => arg.header !== undefined);
  if (bodies.length > 1) fail(where, 'has more than one body argument');
  if (bodies.length === 1 && command.args.some((arg) => !arg.body && arg.header === undefined)) {
    fail(where, 'a command whose body is its bytes carries every other argument in a header');
  }
  if (headers.length > 0 && bodies.length === 0) fail(where, 'has headers but no body argument');
  const fields = new Set();
  for (const arg of command.args) {
    if (fields.has(arg.field)) fail(where, `two arguments are both "${arg.field}" in C++`);
    fields.add(arg.field);
  }
  if (file.plugin) {
    if (command.permission !== 'default' && command.permission !== 'granted') {
      fail(where, '"permission" must be "default" (in the default set) or "granted"');
    }
    if (
      !Array.isArray(command.alsoGrantedBy) ||
      command.alsoGrantedBy.some((alias) => typeof alias !== 'string')
    ) {
      fail(where, '"also_granted_by" is a list of permission names');
    }
  } else if (command.permission !== undefined || raw.also_granted_by !== undefined) {
    fail(where, "the application's own commands carry no permission");
  }
  if (!/^[a-z][a-z0-9_]*$/.test(name)) fail(where, 'a command name is lower case with underscores');
  return command;
}

function readFile(path) {
  const where = relative(ROOT, path);
  let raw;
  try {
    raw = JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    fail(where, `is not JSON: ${error.message}`);
  }
  if (!isObject(raw)) fail(where, 'is not a record');
  checkKeys(where, raw, FILE_KEYS);
  if (typeof raw.namespace !== 'string' || !/^tevra(::[a-z_]+)+$/.test(raw.namespace)) {
    fail(where, '"namespace" must name the folder\'s C++ namespace (tevra::...)');
  }
  if (raw.plugin !== undefined && !/^[a-z][a-z-]*$/.test(raw.plugin)) {
    fail(where, '"plugin" must be a plugin name');
  }
  if (raw.manifest !== undefined && raw.plugin === undefined) {
    fail(where, 'only a plugin has a permission manifest');
  }
  const file = {
    path,
    source: where.split('\\').join('/'),
    about: raw.about,
    plugin: raw.plugin,
    manifest: raw.plugin === undefined ? '' : (raw.manifest ?? raw.plugin),
    namespace: raw.namespace,
    include: raw.include ?? [],
    enums: new Map(),
    records: new Map(),
    commands: []
  };
  for (const [name, type] of Object.entries(raw.types ?? {})) {
    if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) fail(where, `type name "${name}" is not in PascalCase`);
    if (Array.isArray(type)) {
      if (type.length === 0 || type.some((v) => typeof v !== 'string' || !/^[A-Za-z]+$/.test(v))) {
        fail(where, `enumeration "${name}" lists no plain variants`);
      }
      file.enums.set(name, type);
    } else if (isObject(type) || typeof type === 'string') {
      file.records.set(name, type);
    } else {
      fail(where, `type "${name}" is neither a record, an alias nor an enumeration`);
    }
  }
  if (!isObject(raw.commands)) fail(where, 'declares no "commands"');
  for (const [name, command] of Object.entries(raw.commands)) {
    file.commands.push(readCommand(`${where}, command "${name}"`, name, command, file, file.enums));
  }
  return file;
}

/** Every declaration file under src/, in path order. */
export function declarationFiles(root = SRC) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name === 'commands.json' || entry.name.endsWith('.commands.json')) {
        found.push(path);
      }
    }
  };
  walk(root);
  return found.sort();
}

/** The declarations of the given files, checked as a whole: no name or type given twice. */
export function readDeclarations(paths) {
  const files = paths.map(readFile);
  const commands = new Map();
  const clients = new Map();
  const types = new Map();
  for (const file of files) {
    for (const command of file.commands) {
      const full = file.plugin ? `plugin:${file.plugin}|${command.name}` : command.name;
      if (commands.has(full)) {
        fail(file.source, `"${full}" is declared again (first in ${commands.get(full)})`);
      }
      commands.set(full, file.source);
      if (clients.has(command.client)) {
        fail(file.source, `the page function "${command.client}" is made twice`);
      }
      clients.set(command.client, file.source);
      const argsType = `${pascalCase(command.client)}Args`;
      if (types.has(argsType)) fail(file.source, `type "${argsType}" is declared twice`);
      types.set(argsType, file.source);
    }
    for (const name of [...file.enums.keys(), ...file.records.keys()]) {
      if (types.has(name)) {
        fail(file.source, `type "${name}" is declared again (first in ${types.get(name)})`);
      }
      types.set(name, file.source);
    }
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// C++

function cppString(text) {
  return JSON.stringify(text);
}

function enumVariant(variant) {
  return snakeCase(variant);
}

// The variants as a strict JSON reader names them when none fits.
function expectedVariants(variants) {
  const quoted = variants.map((v) => `\`${v}\``);
  if (quoted.length === 1) return `expected ${quoted[0]}`;
  if (quoted.length === 2) return `expected ${quoted[0]} or ${quoted[1]}`;
  return `expected one of ${quoted.join(', ')}`;
}

function cppEnum(name, variants) {
  const reader = `read_${snakeCase(name)}`;
  const lines = [
    `enum class ${name} { ${variants.map(enumVariant).join(', ')} };`,
    '',
    `inline Result<${name}> ${reader}(const nlohmann::json& value) {`,
    '  auto text = json_read::string(value);',
    '  if (!text) return Err{std::move(text).error()};'
  ];
  for (const variant of variants) {
    lines.push(`  if (*text == ${cppString(variant)}) return ${name}::${enumVariant(variant)};`);
  }
  lines.push(
    `  return err("unknown variant \`" + *text + ${cppString(`\`, ${expectedVariants(variants)}`)});`,
    '}'
  );
  return lines.join('\n');
}

const PRIMITIVE_CPP = {
  string: 'std::string',
  path: 'std::string',
  'path[]': 'std::vector<std::string>',
  boolean: 'bool',
  number: 'double',
  u32: 'std::uint32_t',
  u64: 'std::uint64_t',
  'string[]': 'std::vector<std::string>',
  bytes: 'command::Bytes',
  utf16: 'std::vector<std::uint16_t>',
  json: 'nlohmann::json',
  channel: 'command::Channel'
};
const PRIMITIVE_READER = {
  string: 'json_read::string',
  path: 'tevra::util::read_path',
  'path[]': 'tevra::util::read_path_list',
  boolean: 'json_read::boolean',
  number: 'json_read::f64',
  u32: 'json_read::u32',
  u64: 'json_read::u64',
  'string[]': 'json_read::string_list'
};
const REQUIRED_CALL = {
  string: 'text',
  boolean: 'boolean',
  number: 'number',
  u32: 'u32',
  u64: 'u64',
  'string[]': 'text_list',
  bytes: 'bytes',
  utf16: 'utf16',
  json: 'value',
  channel: 'channel'
};

// The C++ type of an argument's value and the expression that reads it from `args`.
function cppArg(arg, enums) {
  const key = cppString(arg.key);
  let type;
  let reader;
  if (arg.read !== undefined) {
    type = `typename decltype(${arg.read}(std::declval<const nlohmann::json&>()))::value_type`;
    reader = arg.read;
  } else if (enums.has(arg.type)) {
    type = arg.type;
    reader = `read_${snakeCase(arg.type)}`;
  } else {
    type = PRIMITIVE_CPP[arg.type];
    reader = PRIMITIVE_READER[arg.type];
  }
  if (arg.header !== undefined) {
    const call = arg.type === 'path' ? 'header_path' : 'header_text';
    return { type, read: `args.${call}(${key}, ${cppString(arg.header)})` };
  }
  if (!arg.optional) {
    if (arg.read !== undefined || enums.has(arg.type) || arg.type.startsWith('path')) {
      return { type, read: `args.read(${key}, ${reader})` };
    }
    return { type, read: `args.${REQUIRED_CALL[arg.type]}(${key})` };
  }
  if (arg.lenient) {
    return { type: `std::optional<${type}>`, read: `args.lenient(${key}, ${reader})` };
  }
  if (arg.default !== undefined) {
    if (arg.type === 'boolean') {
      return { type: 'bool', read: `args.optional_boolean(${key}, ${arg.default})` };
    }
    return {
      type,
      read: `args.optional(${key}, ${reader})`,
      fallback: `${type}::${enumVariant(arg.default)}`
    };
  }
  if (arg.type === 'string')
    return { type: `std::optional<${type}>`, read: `args.optional_text(${key})` };
  if (arg.type === 'json')
    return { type: `std::optional<${type}>`, read: `args.optional_value(${key})` };
  return { type: `std::optional<${type}>`, read: `args.optional(${key}, ${reader})` };
}

function cppCommand(file, command) {
  const struct = pascalCase(command.name);
  const handling = `command::CommandTable::Handling::${command.run}`;
  const args = command.args.map((arg) => ({ arg, ...cppArg(arg, file.enums) }));
  const full = file.plugin ? `plugin:${file.plugin}|${command.name}` : command.name;
  const lines = [];
  if (command.about) lines.push(`// ${command.about}`);
  lines.push(
    `struct ${struct} {`,
    `  static constexpr std::string_view kName = ${cppString(command.name)};`,
    `  static constexpr std::string_view kFullName = ${cppString(full)};`,
    `  static constexpr command::CommandTable::Handling kHandling = ${handling};`,
    ''
  );
  if (args.length === 0) {
    lines.push('  struct Args {};');
  } else {
    lines.push('  struct Args {');
    for (const { arg, type } of args) lines.push(`    ${type} ${arg.field}{};`);
    lines.push('  };');
  }
  const body = args.find(({ arg }) => arg.body);
  // Each argument on its own, for an arm that must check something between two of them.
  if (!body) {
    for (const { arg, type, read, fallback } of args) {
      lines.push(
        '',
        `  static Result<${type}> read_${arg.field}(const command::Args& args) {`,
        fallback
          ? `    auto value = ${read};\n    if (!value) return Err{std::move(value).error()};\n    return value->value_or(${fallback});`
          : `    return ${read};`,
        '  }'
      );
    }
  }
  lines.push(
    '',
    '  // Every argument, read in the order of the declaration; the first that fails decides.',
    '  static Result<Args> decode(command::InvokeRequest& request, const command::Args& args) {'
  );
  const readInto = (entries, indent) => {
    for (const { arg } of entries) {
      lines.push(
        `${indent}{`,
        `${indent}  auto value = read_${arg.field}(args);`,
        `${indent}  if (!value) return Err{std::move(value).error()};`,
        `${indent}  decoded.${arg.field} = std::move(*value);`,
        `${indent}}`
      );
    }
  };
  if (args.length === 0) {
    lines.push('    (void)request;', '    (void)args;', '    return Args{};', '  }');
  } else if (!body) {
    lines.push('    (void)request;', '    Args decoded{};');
    readInto(args, '    ');
    lines.push('    return decoded;', '  }');
  } else {
    // The raw form: the bytes are the body as it came, the texts travel in headers.
    lines.push(
      '    Args decoded{};',
      '    if (auto* raw = std::get_if<command::Bytes>(&request.body)) {'
    );
    for (const { arg, read } of args.filter(({ arg }) => !arg.body)) {
      lines.push(
        '      {',
        `        auto value = ${read};`,
        '        if (!value) return Err{std::move(value).error()};',
        `        decoded.${arg.field} = std::move(*value);`,
        '      }'
      );
    }
    lines.push(
      `      decoded.${body.arg.field} = std::move(*raw);`,
      '      return decoded;',
      '    }'
    );
    for (const { arg } of args) {
      const read = arg.body
        ? `args.bytes(${cppString(arg.key)})`
        : arg.type === 'path'
          ? `args.read(${cppString(arg.key)}, tevra::util::read_path)`
          : `args.text(${cppString(arg.key)})`;
      lines.push(
        '    {',
        `      auto value = ${read};`,
        '      if (!value) return Err{std::move(value).error()};',
        `      decoded.${arg.field} = std::move(*value);`,
        '    }'
      );
    }
    lines.push('    return decoded;', '  }');
  }
  lines.push('};');
  return lines.join('\n');
}

export function cppHeader(file) {
  const parts = [
    `// Generated by tools/command_decls.mjs from ${file.source}; do not edit.`,
    '#pragma once',
    '',
    '#include <cstdint>',
    '#include <nlohmann/json.hpp>',
    '#include <optional>',
    '#include <string>',
    '#include <string_view>',
    '#include <utility>',
    '#include <variant>',
    '#include <vector>',
    '',
    '#include "command/declared.h"',
    '#include "util/json_read.h"',
    '#include "util/path_text.h"',
    '#include "util/result.h"',
    ...file.include.map((path) => `#include ${cppString(path)}`),
    '',
    `namespace ${file.namespace}::decl {`,
    ''
  ];
  for (const [name, variants] of file.enums) parts.push(cppEnum(name, variants), '');
  for (const command of file.commands) parts.push(cppCommand(file, command), '');
  parts.push(`}  // namespace ${file.namespace}::decl`, '');
  return parts.join('\n');
}

function cppCatalogue(files) {
  const aliases = [];
  const rows = [];
  for (const file of files) {
    for (const command of file.commands) {
      let aliasList = '{}';
      if (command.alsoGrantedBy.length > 0) {
        const name = `kAliases${aliases.length}`;
        aliases.push(
          `constexpr std::string_view ${name}[] = {${command.alsoGrantedBy.map(cppString).join(', ')}};`
        );
        aliasList = name;
      }
      rows.push(
        `    {${cppString(file.plugin ?? '')}, ${cppString(command.name)}, ` +
          `CommandTable::Handling::${command.run}, ${cppString(file.manifest)}, ` +
          `${command.permission === 'default'}, ${aliasList}, ${cppString(file.source)}},`
      );
    }
  }
  return [
    '// Generated by tools/command_decls.mjs from every command declaration; do not edit.',
    '#include <span>',
    '#include <string_view>',
    '',
    '#include "command/declared.h"',
    '',
    'namespace tevra::command {',
    'namespace {',
    '',
    ...aliases,
    ...(aliases.length > 0 ? [''] : []),
    'constexpr Declaration kDeclarations[] = {',
    ...rows,
    '};',
    '',
    '}  // namespace',
    '',
    'std::span<const Declaration> declarations() {',
    '  return kDeclarations;',
    '}',
    '',
    '}  // namespace tevra::command',
    ''
  ].join('\n');
}

// Writes only what changed, so that the build recompiles only what a change reaches.
function writeIfChanged(path, text) {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function writeCpp(catalogue, pairs) {
  const inputs = pairs.map((pair) => {
    const at = pair.lastIndexOf('=');
    if (at < 0) throw new DeclarationError(`"${pair}" is not <declaration.json>=<header.h>`);
    return { json: resolve(pair.slice(0, at)), header: resolve(pair.slice(at + 1)) };
  });
  const all = declarationFiles();
  const missing = all.filter((path) => !inputs.some((input) => input.json === path));
  if (missing.length > 0) {
    throw new DeclarationError(
      `the build does not know ${missing.map((p) => relative(ROOT, p)).join(', ')}; configure again`
    );
  }
  const files = readDeclarations(inputs.map((input) => input.json));
  files.forEach((file, i) => writeIfChanged(inputs[i].header, cppHeader(file)));
  writeIfChanged(resolve(catalogue), cppCatalogue(files));
}

// ---------------------------------------------------------------------------------------------
// TypeScript

const TS_WORDS = {
  u32: 'number',
  u64: 'number',
  utf16: 'number[]',
  bytes: 'number[]',
  json: 'unknown'
};

// A declared type text with the declaration's own words (u32, u64, json ...) in the page's terms.
function tsType(text) {
  return text.replace(/\b(u32|u64|utf16|bytes|json)\b/g, (word) => TS_WORDS[word]);
}

function tsArgType(arg) {
  if (arg.read !== undefined) return tsType(arg.type);
  if (arg.type === 'channel') return `Channel<${tsType(arg.message)}>`;
  if (arg.body) return 'Uint8Array';
  return tsType(BUILTIN[arg.type] ?? arg.type);
}

function tsProperty(name, type) {
  const optional = name.endsWith('?');
  const key = optional ? name.slice(0, -1) : name;
  const safe = /^[A-Za-z_$][A-Za-z0-9_$]*$/.test(key) ? key : `'${key}'`;
  return `${safe}${optional ? '?' : ''}: ${tsType(type)};`;
}

function tsRecord(name, record) {
  if (typeof record === 'string') return `export type ${name} = ${tsType(record)};`;
  const members = Object.entries(record).map(([field, type]) => `\t${tsProperty(field, type)}`);
  return [`export interface ${name} {`, ...members, '}'].join('\n');
}

function tsDoc(text, indent = '') {
  return text ? `${indent}/** ${text} */\n` : '';
}

function tsCommand(file, command) {
  const full = file.plugin ? `plugin:${file.plugin}|${command.name}` : command.name;
  const argsType = `${pascalCase(command.client)}Args`;
  const bytesAnswer = command.answer === 'bytes';
  const answer = bytesAnswer ? 'Uint8Array' : tsType(command.answer);
  const out = [];
  if (command.args.length > 0) {
    const members = command.args.map((arg) => {
      const type = tsArgType(arg);
      return arg.optional ? `\t${arg.key}?: ${type} | null;` : `\t${arg.key}: ${type};`;
    });
    out.push(`export type ${argsType} = {`, ...members, '};', '');
  }
  const doc = command.about ? `${command.about} (\`${full}\`)` : `\`${full}\``;
  out.push(tsDoc(doc).trimEnd());
  // Arguments that may all be left out may be left out together.
  const allOptional = command.args.every((arg) => arg.optional);
  const params = command.args.length === 0 ? '' : `args: ${argsType}${allOptional ? ' = {}' : ''}`;
  const body = command.args.find((arg) => arg.body);
  let call;
  if (body) {
    const headers = command.args
      .filter((arg) => arg.header !== undefined)
      .map((arg) => `'${arg.header}': encodeURIComponent(args.${arg.key})`)
      .join(', ');
    const invoker = bytesAnswer ? 'invokeBytes' : `invoke<${answer}>`;
    call = `${invoker}('${full}', args.${body.key}, { headers: { ${headers} } })`;
  } else {
    const invoker = bytesAnswer ? 'invokeBytes' : `invoke<${answer}>`;
    call = `${invoker}('${full}'${command.args.length > 0 ? ', args' : ''})`;
  }
  out.push(
    `export function ${command.client}(${params}): Promise<${answer}> {`,
    `\treturn ${call};`,
    '}'
  );
  return out.join('\n');
}

// The page's transport module; the client sits beside it.
function ipcImportPath(outFile) {
  if (existsSync(join(dirname(outFile), 'ipc.ts'))) return './ipc';
  // Until the bridge module reaches its folder, the client imports it where it still is.
  const legacy = join(ROOT, 'web', 'src', 'lib', 'desktop', 'ipc.ts');
  if (existsSync(legacy)) {
    const path = relative(dirname(outFile), legacy).split('\\').join('/').replace(/\.ts$/, '');
    return path.startsWith('.') ? path : `./${path}`;
  }
  return './ipc';
}

export function tsClient(files, outFile) {
  const usesBytes = files.some((f) => f.commands.some((c) => c.answer === 'bytes'));
  const usesChannel = files.some((f) =>
    f.commands.some((c) => c.args.some((a) => a.type === 'channel'))
  );
  const imports = [
    'invoke',
    ...(usesBytes ? ['invokeBytes'] : []),
    ...(usesChannel ? ['type Channel'] : [])
  ];
  const parts = [
    '// Generated by tools/command_decls.mjs from the command declarations in src/; do not edit.',
    '// One function per native command, with the types of its arguments and of its answer.',
    `import { ${imports.join(', ')} } from '${ipcImportPath(outFile)}';`,
    ''
  ];
  const names = [];
  for (const file of files) {
    parts.push(`// ${file.source}${file.about ? `: ${file.about}` : ''}`, '');
    for (const [name, variants] of file.enums) {
      parts.push(`export type ${name} = ${variants.map((v) => `'${v}'`).join(' | ')};`, '');
    }
    for (const [name, record] of file.records) parts.push(tsRecord(name, record), '');
    for (const command of file.commands) {
      parts.push(tsCommand(file, command), '');
      names.push(file.plugin ? `plugin:${file.plugin}|${command.name}` : command.name);
    }
  }
  parts.push(
    "/** The program's version, as VERSION holds it. */",
    `export const PROGRAM_VERSION = '${programVersion()}';`,
    '',
    '/** Every command name the native side registers. */',
    'export const COMMAND_NAMES = [',
    ...names.map((name, i) => `\t'${name}'${i + 1 < names.length ? ',' : ''}`),
    '] as const;',
    '',
    'export type CommandName = (typeof COMMAND_NAMES)[number];',
    ''
  );
  return parts.join('\n');
}

function writeTs(outFile) {
  const out = resolve(outFile);
  writeIfChanged(out, tsClient(readDeclarations(declarationFiles()), out));
}

// ---------------------------------------------------------------------------------------------

function main(argv) {
  const [mode, ...rest] = argv;
  if (mode === 'cpp' && rest.length >= 1) return writeCpp(rest[0], rest.slice(1));
  if (mode === 'ts' && rest.length === 1) return writeTs(rest[0]);
  throw new DeclarationError(
    'usage: command_decls.mjs cpp <catalogue.cpp> <declaration.json>=<header.h>... | ts <client.ts>'
  );
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof DeclarationError)) throw error;
    console.error(`command declarations: ${error.message}`);
    process.exit(1);
  }
}
