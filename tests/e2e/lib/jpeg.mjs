// Writes a small grey JPEG whose left half is dark and right half light, with an optional EXIF
// orientation, so a test can tell how the picture was turned. Every 8 x 8 block is a flat
// colour, so the entropy data is one DC value per block and an end-of-block code.

const DARK_DC = -1016; // a flat block of grey 1: 8 * (1 - 128)
const LIGHT_DC = 1016; // a flat block of grey 255

function segment(marker, body) {
  const head = Buffer.alloc(4);
  head.writeUInt16BE(0xff00 | marker, 0);
  head.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([head, body]);
}

function exifOrientation(orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write('MM', 0, 'latin1');
  tiff.writeUInt16BE(42, 2);
  tiff.writeUInt32BE(8, 4); // the first directory follows the header
  tiff.writeUInt16BE(1, 8); // one entry
  tiff.writeUInt16BE(0x0112, 10); // Orientation
  tiff.writeUInt16BE(3, 12); // SHORT
  tiff.writeUInt32BE(1, 14);
  tiff.writeUInt16BE(orientation, 18);
  tiff.writeUInt32BE(0, 22); // no next directory
  return segment(0xe1, Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]));
}

// The DC table: each difference category this picture needs, with its 2-bit code.
const DC_CODES = new Map([
  [0, 0b00],
  [10, 0b01],
  [11, 0b10]
]);

/** Bits of the scan: per block, the DC difference and end-of-block. */
function scan(blocksWide, blocksHigh) {
  const bits = [];
  const put = (value, count) => {
    for (let bit = count - 1; bit >= 0; bit--) bits.push((value >> bit) & 1);
  };
  let previous = 0;
  for (let row = 0; row < blocksHigh; row++)
    for (let column = 0; column < blocksWide; column++) {
      const dc = column < blocksWide / 2 ? DARK_DC : LIGHT_DC;
      const difference = dc - previous;
      previous = dc;
      // Category c holds magnitudes below 2^c; a negative difference is stored as value + 2^c - 1.
      const category = difference === 0 ? 0 : Math.abs(difference).toString(2).length;
      put(DC_CODES.get(category), 2);
      if (category) put(difference > 0 ? difference : difference + 2 ** category - 1, category);
      put(0, 1); // end of block: every AC coefficient is zero
    }
  while (bits.length % 8) bits.push(1);
  const bytes = [];
  for (let at = 0; at < bits.length; at += 8) {
    const byte = parseInt(bits.slice(at, at + 8).join(''), 2);
    bytes.push(byte);
    if (byte === 0xff) bytes.push(0x00);
  }
  return Buffer.from(bytes);
}

/** A baseline greyscale JPEG of whole 8 x 8 blocks, the left half dark, with `orientation` in EXIF. */
export function twoToneJpeg(width, height, orientation = 0) {
  if (width % 16 || height % 8) throw new Error('whole blocks, an even number across');
  const frame = Buffer.alloc(9);
  frame.writeUInt8(8, 0);
  frame.writeUInt16BE(height, 1);
  frame.writeUInt16BE(width, 3);
  frame.set([1, 1, 0x11, 0], 5);
  // DC table: three codes of length 2; AC table: one code of length 1 (end of block).
  const dcCounts = Buffer.alloc(16);
  dcCounts[1] = DC_CODES.size;
  const acCounts = Buffer.alloc(16);
  acCounts[0] = 1;
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    orientation ? exifOrientation(orientation) : Buffer.alloc(0),
    segment(0xdb, Buffer.concat([Buffer.from([0]), Buffer.alloc(64, 1)])),
    segment(0xc0, frame),
    segment(0xc4, Buffer.concat([Buffer.from([0x00]), dcCounts, Buffer.from([...DC_CODES.keys()])])),
    segment(0xc4, Buffer.concat([Buffer.from([0x10]), acCounts, Buffer.from([0x00])])),
    segment(0xda, Buffer.from([1, 1, 0x00, 0, 63, 0])),
    scan(width / 8, height / 8),
    Buffer.from([0xff, 0xd9])
  ]);
}
