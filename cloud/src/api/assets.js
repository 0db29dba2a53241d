// Images of a note: the list, uploads (multipart: the part "file" and the field "file_name")
// and the bytes.
import { bytes, created, fail, ok } from '../http/answer.js';
import { parseMultipart } from '../http/body.js';
import { noteFor } from './access.js';
import { imageTypeOf } from './imageType.js';

export const MAX_ASSET_BYTES = 10 * 1024 * 1024;
const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif', 'bmp']);
// An SVG opened on its own runs its scripts; served this way it stays a picture.
export const SERVED_IMAGE_HEADERS = {
	'X-Content-Type-Options': 'nosniff',
	'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; sandbox"
};

export function registerAssetRoutes(router, svc) {
	const user = { auth: 'user' };

	router.add(
		'GET',
		'/api/prompts/:noteId/assets',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId);
			if (found.answer) return found.answer;
			const content = found.note.content;
			return ok(
				svc.assets.list(found.note.id).map((asset) => ({
					file_name: asset.file_name,
					sha256: asset.sha256,
					size_bytes: asset.size_bytes,
					unreferenced: !content.includes(asset.file_name)
				}))
			);
		},
		user
	);

	router.add(
		'POST',
		'/api/prompts/:noteId/assets',
		async (ctx) => {
			const raw = await ctx.readBody();
			if (raw.answer) return raw.answer;
			const form = parseMultipart(raw.value, ctx.headers['content-type']);
			if (form.answer) return form.answer;
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId, { write: true });
			if (found.answer) return found.answer;
			const file = form.value.files.file;
			const fileName = form.value.fields.file_name ?? file?.fileName;
			if (!file) return fail(400, 'invalid_request', 'The part "file" is missing');
			if (
				typeof fileName !== 'string' ||
				!/^[^/\\\0]{1,200}$/.test(fileName) ||
				fileName.startsWith('.')
			) {
				return fail(400, 'invalid_file_name', 'The file name is not allowed');
			}
			const type = imageTypeOf(file.data);
			if (!type || !IMAGE_EXTENSIONS.has(fileName.split('.').pop().toLowerCase()))
				return fail(415, 'unsupported_type', 'Only images can be uploaded');
			if (file.data.length > MAX_ASSET_BYTES)
				return fail(413, 'payload_too_large', 'Images must be at most 10 MB');
			const stored = svc.assets.put(found.note.id, fileName, file.data, type);
			return created(stored);
		},
		{ ...user, bodyLimit: MAX_ASSET_BYTES + 64 * 1024 }
	);

	router.add(
		'GET',
		'/api/prompts/:noteId/assets/:fileName',
		(ctx) => {
			const found = noteFor(svc, ctx.user.id, ctx.params.noteId);
			if (found.answer) return found.answer;
			const asset = svc.assets.get(found.note.id, ctx.params.fileName);
			if (!asset) return fail(404, 'not_found', 'Image not found');
			return bytes(200, asset.data, asset.content_type, {
				'Cache-Control': 'private, max-age=60',
				...SERVED_IMAGE_HEADERS
			});
		},
		user
	);
}
