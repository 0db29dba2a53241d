// tools/command_decls.mjs over small declaration files: the declarations it refuses, and what a
// command whose bytes are its body becomes on both sides.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { cppHeader, readDeclarations, tsClient } from '../../tools/command_decls.mjs';

function withFiles(files, body) {
  const dir = mkdtempSync(join(tmpdir(), 'command-decls-'));
  try {
    const paths = Object.entries(files).map(([name, declaration]) => {
      const path = join(dir, name);
      writeFileSync(path, JSON.stringify(declaration));
      return path;
    });
    return body(paths);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const app = (commands, extra = {}) => ({ namespace: 'tevra::x', commands, ...extra });
const plugin = (commands) => ({ plugin: 'p', namespace: 'tevra::p', commands });

test('refuses declarations that break the format', () => {
  const cases = [
    [{ a: app({ x: { run: 'task', args: { k: 'strnig' }, answer: 'null' } }) }, /type "strnig"/],
    [{ a: app({ x: { run: 'later', answer: 'null' } }) }, /"run" must be/],
    [{ a: app({ x: { run: 'task' } }) }, /names no "answer"/],
    [{ a: plugin({ x: { run: 'direct', answer: 'null' } }) }, /"permission" must be/],
    [
      { a: app({ x: { run: 'direct', answer: 'null', permission: 'default' } }) },
      /carry no permission/
    ],
    [
      {
        a: app({ x: { run: 'task', answer: 'null' } }),
        b: app({ x: { run: 'task', answer: 'null' } })
      },
      /"x" is declared again/
    ],
    [
      {
        a: app({ x: { run: 'task', args: { p: { type: 'string', header: 'P' } }, answer: 'null' } })
      },
      /headers but no body/
    ],
    [
      {
        a: app(
          { x: { run: 'task', args: { k: { type: 'Mode?', default: 'slow' } }, answer: 'null' } },
          { types: { Mode: ['fast', 'safe'] } }
        )
      },
      /not one of Mode's variants/
    ],
    [
      { a: app({ x: { run: 'task', args: { k: { type: 'bytes?' } }, answer: 'null' } }) },
      /cannot be optional/
    ]
  ];
  for (const [files, message] of cases) {
    withFiles(files, (paths) => assert.throws(() => readDeclarations(paths), message));
  }
});

test('a body of bytes travels raw with its texts in headers, and is decoded in both forms', () => {
  const declaration = app({
    put: {
      run: 'task',
      args: {
        path: { type: 'string', header: 'Tevra-Path' },
        bytes: { type: 'bytes', body: true }
      },
      answer: 'null'
    }
  });
  withFiles({ 'commands.json': declaration }, (paths) => {
    const files = readDeclarations(paths);
    const client = tsClient(files, join(tmpdir(), 'commands.generated.ts'));
    assert.match(client, /export type PutArgs = \{\n\tpath: string;\n\tbytes: Uint8Array;\n\};/);
    assert.match(
      client,
      /return invoke<null>\('put', args\.bytes, \{ headers: \{ 'Tevra-Path': encodeURIComponent\(args\.path\) \} \}\);/
    );
    const header = cppHeader(files[0]);
    assert.match(header, /args\.header_text\("path", "Tevra-Path"\)/);
    assert.match(header, /decoded\.bytes = std::move\(\*raw\);/);
    assert.match(header, /args\.bytes\("bytes"\)/);
  });
});
