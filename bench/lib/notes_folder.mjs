// What the WebDriver benches of a tracked folder share: a folder of 10,000 small notes in 1,000
// directories three levels deep, and the scan configuration the page sends for it.
import fs from 'node:fs';
import path from 'node:path';

/** Writes a0/b0/c0/note-0.md … a9/b9/c9/note-9.md under `root`. */
export function generateNotes(root) {
  for (let a = 0; a < 10; a++) {
    for (let b = 0; b < 10; b++) {
      for (let c = 0; c < 10; c++) {
        const dir = path.join(root, `a${a}`, `b${b}`, `c${c}`);
        fs.mkdirSync(dir, { recursive: true });
        for (let n = 0; n < 10; n++) fs.writeFileSync(path.join(dir, `note-${n}.md`), `# Note ${a}${b}${c}${n}\n`);
      }
    }
  }
}

/** The page's scan configuration, with `overrides` (depth, fingerprint) on top. */
export function pageScanConfig(overrides = {}) {
  return {
    ignoredDirs: ['.git', 'node_modules', '.next', '.nuxt', 'dist', 'build', 'coverage', '.svelte-kit', '.venv', 'venv',
      '__pycache__', '.pytest_cache', '.mypy_cache', '.ruff_cache', '.idea', '.vscode', '.DS_Store', 'target', '.cargo', '.gradle'],
    ignoredDirPaths: ['.claude/worktrees'],
    trackedExtensions: ['.md', '.yaml', '.yml', '.json', '.html', '.htm'],
    assetExtensions: ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.avif', '.svg', '.ico'],
    excludedSuffixes: ['-lock.json', '.tsbuildinfo'],
    dottedExcludedExtensions: ['.json'],
    excludedPaths: [],
    maxDepth: null,
    dirBudget: 50000,
    rootDescendOnly: null,
    scanId: 'bench',
    emitProgress: false,
    fingerprint: false,
    checkGitignore: false,
    ...overrides
  };
}
