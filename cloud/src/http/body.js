// Reading request bodies within a size limit. Each reader answers {value} or {answer}, the
// refusal to send back, so a handler never throws over bad input.
import { fail } from './answer.js';

export const DEFAULT_BODY_LIMIT = 2 * 1024 * 1024;

export async function readBytes(req, limit) {
	const declared = Number(req.headers['content-length']);
	// A refused body is still read to its end (and dropped), so the answer reaches the client.
	if (Number.isFinite(declared) && declared > limit) {
		req.resume();
		return { answer: tooLarge(limit) };
	}
	const chunks = [];
	let size = 0;
	for await (const chunk of req) {
		size += chunk.length;
		if (size > limit) {
			req.resume();
			return { answer: tooLarge(limit) };
		}
		chunks.push(chunk);
	}
	return { value: Buffer.concat(chunks) };
}

function tooLarge(limit) {
	return fail(413, 'payload_too_large', `Request body is larger than ${limit} bytes`);
}

/** An empty body reads as {}; anything else must be a JSON object. */
export function parseJsonObject(buffer) {
	if (buffer.length === 0) return { value: {} };
	let value;
	try {
		value = JSON.parse(buffer.toString('utf8'));
	} catch {
		return { answer: fail(400, 'invalid_json', 'Request body is not valid JSON') };
	}
	if (value === null || typeof value !== 'object' || Array.isArray(value)) {
		return { answer: fail(400, 'invalid_json', 'Request body must be a JSON object') };
	}
	return { value };
}

export function parseForm(buffer) {
	return Object.fromEntries(new URLSearchParams(buffer.toString('utf8')));
}

/**
 * Splits a multipart/form-data body into {fields, files, fileLists}: `files` keeps the last part
 * of each name, `fileLists` every one. Enough for the page's uploads: no nested multiparts.
 */
export function parseMultipart(buffer, contentType) {
	const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType || '');
	if (!match) return { answer: fail(400, 'invalid_multipart', 'Missing multipart boundary') };
	const delimiter = Buffer.from(`--${match[1] || match[2]}`);
	const fields = {};
	const files = {};
	const fileLists = {};
	let position = buffer.indexOf(delimiter);
	if (position < 0) return { answer: fail(400, 'invalid_multipart', 'Malformed multipart body') };
	for (;;) {
		position += delimiter.length;
		if (buffer.subarray(position, position + 2).toString() === '--') break;
		const headerEnd = buffer.indexOf('\r\n\r\n', position);
		const next = buffer.indexOf(delimiter, headerEnd);
		if (headerEnd < 0 || next < 0) {
			return { answer: fail(400, 'invalid_multipart', 'Malformed multipart body') };
		}
		const head = buffer.subarray(position, headerEnd).toString('utf8');
		const content = buffer.subarray(headerEnd + 4, next - 2);
		const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? '';
		const name = /\bname="([^"]*)"/i.exec(disposition)?.[1];
		const fileName = /\bfilename="([^"]*)"/i.exec(disposition)?.[1];
		const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim();
		if (name !== undefined) {
			if (fileName !== undefined) {
				files[name] = { fileName, type: type || 'application/octet-stream', data: content };
				// A name may repeat (one "images" part per picture); all of them are kept in order.
				(fileLists[name] ??= []).push(files[name]);
			} else {
				fields[name] = content.toString('utf8');
			}
		}
		position = next;
	}
	return { value: { fields, files, fileLists } };
}
