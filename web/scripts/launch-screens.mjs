// The images of the home-screen web app: its touch icon and, for each phone screen, a light
// and a dark launch screen showing the brand mark where the boot splash shows it (72 CSS
// pixels wide, centred), so the system's launch screen hands over to the splash without a
// jump. Written into static/ before every build, with the boot page's links to them kept in
// step by launchScreenLinks(). The output is not committed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

/** @typedef {[number, number, number]} Screen CSS width, height and pixel ratio */
/** @typedef {'light' | 'dark'} Theme */

/** Portrait phone screens. @type {Screen[]} */
export const LAUNCH_SCREENS = [
	[320, 568, 2],
	[375, 667, 2],
	[375, 812, 3],
	[414, 736, 3],
	[414, 896, 2],
	[414, 896, 3],
	[390, 844, 3],
	[393, 852, 3],
	[428, 926, 3],
	[430, 932, 3],
	[402, 874, 3],
	[440, 956, 3],
	[420, 912, 3]
];

/** @type {Record<Theme, {background: number[], mark: number[]}>} */
const THEMES = {
	light: { background: [0xfa, 0xf9, 0xf5], mark: [0x26, 0xa6, 0xa6] },
	dark: { background: [0x00, 0x00, 0x00], mark: [0x4c, 0xba, 0xba] }
};

export const TOUCH_ICON = '/icons/icon-192x192.png';

/** @param {Screen} screen @param {Theme} theme */
export const launchScreenName = ([width, height, ratio], theme) =>
	`/splash/iphone-${width}x${height}-${ratio}x-${theme}.png`;

/** The boot page's links, one per screen and theme. */
export function launchScreenLinks() {
	return LAUNCH_SCREENS.flatMap((screen) =>
		/** @type {Theme[]} */ (['light', 'dark']).map((theme) => {
			const [width, height, ratio] = screen;
			const media =
				`(prefers-color-scheme: ${theme}) and (device-width: ${width}px) and ` +
				`(device-height: ${height}px) and (-webkit-device-pixel-ratio: ${ratio}) and ` +
				'(orientation: portrait)';
			return `<link rel="apple-touch-startup-image" media="${media}" href="${launchScreenName(screen, theme)}" />`;
		})
	);
}

/**
 * The mark's outline in its 821 x 763 view box: a bar with rounded corners and a stem.
 * @param {number} x @param {number} y
 */
function insideMark(x, y) {
	/** @param {number} left @param {number} top @param {number} right @param {number} bottom @param {number} radiusTop @param {number} radiusBottom */
	const inRoundedBox = (left, top, right, bottom, radiusTop, radiusBottom) => {
		if (x < left || x > right || y < top || y > bottom) return false;
		/** @param {number} cx @param {number} cy @param {number} r */
		const corner = (cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
		if (y < top + radiusTop) {
			if (x < left + radiusTop) return corner(left + radiusTop, top + radiusTop, radiusTop);
			if (x > right - radiusTop) return corner(right - radiusTop, top + radiusTop, radiusTop);
		}
		if (y > bottom - radiusBottom) {
			if (x < left + radiusBottom)
				return corner(left + radiusBottom, bottom - radiusBottom, radiusBottom);
			if (x > right - radiusBottom)
				return corner(right - radiusBottom, bottom - radiusBottom, radiusBottom);
		}
		return true;
	};
	return inRoundedBox(40, 40, 781, 230, 70, 30) || inRoundedBox(311, 200, 510, 723, 0, 30);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});

/** @param {Uint8Array} bytes */
function crc32(bytes) {
	let c = 0xffffffff;
	for (const byte of bytes) c = /** @type {number} */ (CRC_TABLE[(c ^ byte) & 0xff]) ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}

/** @param {string} type @param {Buffer} data */
function chunk(type, data) {
	const out = Buffer.alloc(12 + data.length);
	out.writeUInt32BE(data.length, 0);
	out.write(type, 4, 'latin1');
	data.copy(out, 8);
	out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
	return out;
}

/** @param {Screen} screen @param {Theme} theme */
export function launchScreenPng([width, height, ratio], theme) {
	return markPng(width * ratio, height * ratio, 72 * ratio, THEMES[theme]);
}

/** The home-screen icon: the mark on the light background. @param {number} size */
export function touchIconPng(size) {
	return markPng(size, size, Math.round(size * 0.6), THEMES.light);
}

/**
 * An image of the given size with the mark centred at the given width.
 * @param {number} pixelWidth @param {number} pixelHeight @param {number} markWidth
 * @param {{background: number[], mark: number[]}} colours
 */
function markPng(pixelWidth, pixelHeight, markWidth, { background, mark }) {
	const markHeight = Math.round((markWidth * 763) / 821);
	const left = Math.round((pixelWidth - markWidth) / 2);
	const top = Math.round((pixelHeight - markHeight) / 2);
	const scale = 821 / markWidth;
	const rows = Buffer.alloc((pixelWidth * 3 + 1) * pixelHeight);
	for (let y = 0; y < pixelHeight; y++) {
		const row = y * (pixelWidth * 3 + 1);
		for (let x = 0; x < pixelWidth; x++) {
			const inMark =
				x >= left &&
				x < left + markWidth &&
				y >= top &&
				y < top + markHeight &&
				insideMark((x - left + 0.5) * scale, (y - top + 0.5) * scale);
			const colour = inMark ? mark : background;
			rows.set(colour, row + 1 + x * 3);
		}
	}
	const header = Buffer.alloc(13);
	header.writeUInt32BE(pixelWidth, 0);
	header.writeUInt32BE(pixelHeight, 4);
	header[8] = 8; // bits per channel
	header[9] = 2; // RGB
	return Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', header),
		chunk('IDAT', deflateSync(rows, { level: 9 })),
		chunk('IEND', Buffer.alloc(0))
	]);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
	const staticDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'static');
	mkdirSync(join(staticDir, 'splash'), { recursive: true });
	mkdirSync(join(staticDir, 'icons'), { recursive: true });
	writeFileSync(join(staticDir, TOUCH_ICON), touchIconPng(192));
	for (const screen of LAUNCH_SCREENS) {
		for (const theme of /** @type {Theme[]} */ (['light', 'dark'])) {
			writeFileSync(
				join(staticDir, launchScreenName(screen, theme)),
				launchScreenPng(screen, theme)
			);
		}
	}
}
