// The 20,000 notes of the content search benchmark's first corpus (search_bench.cpp), written
// byte for byte as it writes them: notes of 4 to 16 KB under area-0 … area-99, one in eight with
// CJK lines, twenty of 1 to 2.5 MB, " the old Lantern " in one note in twenty and " a quiet
// harbor " in one in a hundred. The same xorshift generator and seed give the same notes.
import fs from 'node:fs';
import path from 'node:path';

export const UNIFORM_NOTES = 20000;

// xorshift64 on two unsigned 32-bit halves (JavaScript numbers are exact to 53 bits).
function generator() {
  const seed = (42n * 0x9e3779b97f4a7c15n + 1n) & 0xffffffffffffffffn;
  let hi = Number(seed >> 32n);
  let lo = Number(seed & 0xffffffffn);
  return (modulus) => {
    // state ^= state << 13
    let h = (hi ^ ((hi << 13) | (lo >>> 19))) >>> 0;
    let l = (lo ^ (lo << 13)) >>> 0;
    // state ^= state >> 7
    l = (l ^ ((l >>> 7) | (h << 25))) >>> 0;
    h = (h ^ (h >>> 7)) >>> 0;
    // state ^= state << 17
    h = (h ^ ((h << 17) | (l >>> 15))) >>> 0;
    l = (l ^ (l << 17)) >>> 0;
    hi = h;
    lo = l;
    // (hi * 2^32 + lo) mod modulus, each product below 2^53
    return (((hi % modulus) * (4294967296 % modulus)) % modulus + (lo % modulus)) % modulus;
  };
}

/** Writes the notes under `root` unless a finished copy is there; answers their paths' count. */
export function writeUniformCorpus(root) {
  const done = path.join(root, '.complete');
  if (fs.existsSync(done)) return UNIFORM_NOTES;
  fs.rmSync(root, { recursive: true, force: true });
  const next = generator();
  const syllables = ['ka', 'lo', 'mi', 'ren', 'ta', 'vo', 'sel', 'dor', 'an', 'ti',
    'gra', 'pu', 'ne', 'os', 'hal', 'ru', 'bel', 'cy', 'fen', 'wi'];
  const words = [];
  for (const a of syllables) for (const b of syllables) words.push(a + b);
  for (const common of ['the', 'and', 'of', 'river', 'stone', 'note', 'plan', 'with'])
    for (let i = 0; i < 12; i++) words.push(common);
  const cjk = ['東京タワーに行って、夜景を見ました。', '今日は川の石を拾った。',
    '北京的秋天很美，天空很蓝。', '서울에서 친구를 만났습니다.'].map((line) => `${line}\n`);
  const cjkBytes = cjk.map((line) => Buffer.byteLength(line));
  for (let i = 0; i < UNIFORM_NOTES; i++) {
    const dir = path.join(root, `area-${Math.floor(i / 200)}`);
    if (i % 200 === 0) fs.mkdirSync(dir, { recursive: true });
    let target = 4000 + next(12000);
    if (i % 1000 === 500) target = 1000000 + next(1500000);
    const parts = [`# Note ${i}\n\n`];
    let bytes = parts[0].length;
    while (bytes < target) {
      if (i % 8 === 0 && next(10) < 4) {
        const line = next(4);
        parts.push(cjk[line]);
        bytes += cjkBytes[line];
        continue;
      }
      for (let w = 0; w < 14; w++) {
        const word = words[next(words.length)] + (w === 13 ? '.\n' : ' ');
        parts.push(word);
        bytes += word.length;
      }
    }
    let text = Buffer.from(parts.join(''));
    // Inserted at a byte offset, as the C++ does; these notes are ASCII (odd numbers never hold CJK).
    const insert = (at, piece) => Buffer.concat([text.subarray(0, at), Buffer.from(piece), text.subarray(at)]);
    if (i % 20 === 7) text = insert(Math.floor(text.length / 2), ' the old Lantern ');
    if (i % 100 === 31) text = insert(Math.floor(text.length / 3), ' a quiet harbor ');
    fs.writeFileSync(path.join(dir, `note-${i}.md`), text);
  }
  fs.writeFileSync(done, '');
  return UNIFORM_NOTES;
}
