// An answer is a plain value that a handler returns; the server writes it. Keeping failures as
// values lets every route state its exact status and text in one place.

export function json(status, value, headers = {}) {
	return { status, json: value, headers };
}

export function ok(value, headers = {}) {
	return json(200, value, headers);
}

export function created(value, headers = {}) {
	return json(201, value, headers);
}

export function noContent() {
	return { status: 204, headers: {} };
}

export function html(status, markup, headers = {}) {
	return { status, html: markup, headers };
}

export function bytes(status, body, contentType, headers = {}) {
	return { status, body, headers: { 'Content-Type': contentType, ...headers } };
}

export function redirect(location, status = 302) {
	return { status, headers: { Location: location } };
}

/** A refusal of the notes API: {error, message} plus whatever the page reads beside them. */
export function fail(status, error, message, extra = {}) {
	return json(status, { error, message, ...extra });
}

/** A refusal of the sign-in service, in the shape its client library reads (code and msg). */
export function authFail(status, code, msg) {
	return json(status, { code, error_code: code, msg });
}

export function isAnswer(value) {
	return value !== null && typeof value === 'object' && typeof value.status === 'number';
}
