// What the page and the web site send the maker without needing an account: feedback with
// screenshots, the contact form, the waiting list and the desktop install signal. Each is
// limited per network address, as anyone may post them.
import crypto from 'node:crypto';
import { created, fail, ok } from '../http/answer.js';
import { parseMultipart } from '../http/body.js';
import { createLimiter } from '../auth/limits.js';

export const FEEDBACK_MAX_MESSAGE = 4000;
export const FEEDBACK_MAX_IMAGES = 10;
export const FEEDBACK_MAX_IMAGE_BYTES = 10 * 1024 * 1024;
const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The feedback form's rule: ASCII, no white space or second "@", a dot inside the domain. */
export const isFeedbackEmail = (text) =>
	/^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/.test(text) && /^[\x21-\x7e]+$/.test(text);
const isContactEmail = (text) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
const text = (value, max) => (typeof value === 'string' ? value.trim().slice(0, max) : '');

export function registerInboxRoutes(router, svc) {
	const now = () => new Date(svc.clock()).toISOString();
	const limiter = createLimiter({ max: 10, windowMs: 60 * 1000, clock: svc.clock });
	const earlierReset = svc.resetLimits;
	svc.resetLimits = () => {
		earlierReset?.();
		limiter.reset();
	};
	/** A refusal when this address sent too much of this kind lately; else counts the request. */
	const tooMany = (ctx, kind) => {
		const key = `${kind}\n${ctx.ip}`;
		const wait = limiter.waitSeconds(key);
		if (wait > 0) {
			const answer = fail(
				429,
				'rate_limited',
				'Too many requests. Please wait a minute and try again.',
				{ error_type: 'rate_limited' }
			);
			answer.headers['Retry-After'] = String(wait);
			return answer;
		}
		limiter.hit(key);
		return null;
	};
	// An optional bearer: the sender's account is noted when there is one, never required.
	const senderId = (ctx) => {
		const bearer = /^Bearer\s+(.+)$/i.exec(ctx.headers.authorization ?? '')?.[1];
		const verified = bearer ? svc.sessions.verifyAccess(bearer) : null;
		return verified?.claims?.sub ?? null;
	};

	router.add(
		'POST',
		'/api/feedback',
		async (ctx) => {
			const limited = tooMany(ctx, 'feedback');
			if (limited) return limited;
			const refuse = (status, type, message) => fail(status, type, message, { error_type: type });
			const raw = await ctx.readBody();
			if (raw.answer?.status === 413)
				return refuse(413, 'feedback_limit', 'Images must total at most 10 MB.');
			if (raw.answer) return raw.answer;
			const form = parseMultipart(raw.value, ctx.headers['content-type']);
			if (form.answer) return form.answer;
			const { fields, fileLists } = form.value;
			const email = text(fields.email, 320);
			if (!isFeedbackEmail(email))
				return refuse(400, 'invalid_email', 'Enter a valid e-mail address.');
			const message = typeof fields.message === 'string' ? fields.message : '';
			if (message.trim() === '') return refuse(400, 'invalid_message', 'Write a message.');
			if ([...message].length > FEEDBACK_MAX_MESSAGE)
				return refuse(400, 'invalid_message', 'Use at most 4,000 characters.');
			const images = fileLists.images ?? [];
			if (images.length > FEEDBACK_MAX_IMAGES)
				return refuse(400, 'invalid_image', 'Attach up to 10 images.');
			if (images.some((image) => !IMAGE_TYPES.has(image.type)))
				return refuse(400, 'invalid_image', 'Use PNG, JPEG, WebP or GIF images.');
			const imageBytes = images.reduce((sum, image) => sum + image.data.length, 0);
			if (imageBytes > FEEDBACK_MAX_IMAGE_BYTES)
				return refuse(413, 'feedback_limit', 'Images must total at most 10 MB.');
			const id = crypto.randomUUID();
			svc.db
				.prepare(
					'INSERT INTO feedback (id, user_id, email, message, version, platform, image_count, image_bytes, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)'
				)
				.run(
					id,
					senderId(ctx),
					email,
					message,
					text(fields.version, 50) || 'dev',
					text(fields.platform, 50),
					images.length,
					imageBytes,
					now()
				);
			svc.log(`[feedback] ${id} from ${email}: ${images.length} image(s)`);
			return created({ success: true, id });
		},
		// Room for the images and the text; the images' own limit answers its own message.
		{ bodyLimit: FEEDBACK_MAX_IMAGE_BYTES + 1024 * 1024 }
	);

	router.add('POST', '/api/contact', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		const form = body.value;
		// A field people never see: whoever fills it is a robot, told nothing and stored nowhere.
		if (text(form.website, 200) !== '') return ok({ success: true });
		const limited = tooMany(ctx, 'contact');
		if (limited) return limited;
		const refuse = (message) => ({
			status: 400,
			json: { error: { code: 'invalid_request', message } },
			headers: {}
		});
		const record = {
			name: text(form.name, 200),
			email: text(form.email, 320),
			subject: text(form.subject, 200),
			message: text(form.message, 10000)
		};
		if (!record.name || !record.email || !record.message)
			return refuse('Please fill in all required fields.');
		if (!isContactEmail(record.email)) return refuse('Please enter a valid email address.');
		svc.db
			.prepare(
				'INSERT INTO contact_messages (id, name, email, subject, message, created_at) VALUES (?, ?, ?, ?, ?, ?)'
			)
			.run(crypto.randomUUID(), record.name, record.email, record.subject, record.message, now());
		return ok({ success: true });
	});

	router.add('POST', '/api/waitlist', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		if (text(body.value.website, 200) !== '') return ok({ success: true });
		const limited = tooMany(ctx, 'waitlist');
		if (limited) return limited;
		const email = text(body.value.email, 320);
		if (!isContactEmail(email))
			return fail(
				400,
				'invalid_email',
				'Enter an email address so we can tell you when sync ships.'
			);
		// Signing up twice is no error: the answer is the same, the row stays one.
		svc.db
			.prepare('INSERT OR IGNORE INTO waitlist (email, user_id, created_at) VALUES (?, ?, ?)')
			.run(email, senderId(ctx), now());
		return ok({ success: true });
	});

	router.add('POST', '/api/desktop/installs', async (ctx) => {
		const body = await ctx.readJson();
		if (body.answer) return body.answer;
		const { install_id: installId, platform, version } = body.value;
		if (typeof installId !== 'string' || !UUID.test(installId))
			return fail(400, 'invalid_request', 'install_id must be a UUID');
		if (typeof platform !== 'string' || !/^[a-z0-9_-]{1,40}$/.test(platform))
			return fail(400, 'invalid_request', 'platform must be a platform key');
		if (typeof version !== 'string' || version === '' || version.length > 50)
			return fail(400, 'invalid_request', 'version is required');
		const limited = tooMany(ctx, 'installs');
		if (limited) return limited;
		// A page that lost its acknowledgement sends the same id again: one installation, one row.
		const known = svc.db
			.prepare('SELECT 1 FROM desktop_installs WHERE install_id = ?')
			.get(installId.toLowerCase());
		svc.db
			.prepare(
				`INSERT INTO desktop_installs (install_id, platform, version, first_seen_at, last_seen_at)
				 VALUES (?, ?, ?, ?, ?) ON CONFLICT (install_id)
				 DO UPDATE SET platform = excluded.platform, version = excluded.version, last_seen_at = excluded.last_seen_at`
			)
			.run(installId.toLowerCase(), platform, version, now(), now());
		return known ? ok({ success: true }) : created({ success: true });
	});

	// The stand-in publishes no desktop builds; the download page then offers the cloud instead.
	router.add('GET', '/api/desktop/download/:platform', (ctx) =>
		fail(404, 'not_published', `No desktop build is published for ${ctx.params.platform}`)
	);
}
