/**
 * The Send Feedback form's rules: when it is open, what a message, an address and a choice of
 * images may be, and the texts that say why not. Kept apart from the component so each rule is
 * checked on its own.
 */
import { writable } from 'svelte/store';

export const feedbackOpen = writable(false);

/** The Help menu's "Send Feedback…". */
export function openFeedbackFromMenu(): void {
	feedbackOpen.set(true);
}

export const MESSAGE_LIMIT = 4000;
export const MESSAGE_WARNING_FROM = 3800;
export const IMAGE_COUNT_LIMIT = 10;
export const IMAGE_BYTES_LIMIT = 10 * 1024 * 1024;
export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'] as const;

export const MESSAGE_TOO_LONG = 'Use at most 4,000 characters.';
export const TOO_MANY_IMAGES = 'Attach up to 10 images.';
export const IMAGES_TOO_LARGE = 'Images must total at most 10 MB.';
export const WRONG_IMAGE_TYPE = 'Use PNG, JPEG, WebP or GIF images.';
export const INVALID_EMAIL = 'Enter a valid e-mail address.';

/** The message's length as the user sees characters: an emoji counts once. */
export function messageLength(message: string): number {
	let count = 0;
	for (let at = 0; at < message.length; at++) {
		const unit = message.charCodeAt(at);
		// A high surrogate followed by a low one is one character.
		if (unit >= 0xd800 && unit <= 0xdbff && at + 1 < message.length) {
			const next = message.charCodeAt(at + 1);
			if (next >= 0xdc00 && next <= 0xdfff) at++;
		}
		count++;
	}
	return count;
}

export function messageWithinLimit(message: string): boolean {
	return messageLength(message) <= MESSAGE_LIMIT;
}

/** The counter under the message: "3,812 / 4,000". */
export function messageCounter(message: string): string {
	return `${messageLength(message).toLocaleString('en-US')} / ${MESSAGE_LIMIT.toLocaleString('en-US')}`;
}

/** The live status announced as the message nears or passes the limit, else "". */
export function messageStatus(message: string): string {
	const length = messageLength(message);
	if (length > MESSAGE_LIMIT) return 'Message exceeds the 4,000 character limit.';
	if (length >= MESSAGE_WARNING_FROM) return 'Approaching the 4,000 character limit.';
	return '';
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
// eslint-disable-next-line no-control-regex
const ASCII_ONLY = /^[\x00-\x7f]*$/;

/** An address the service can answer: one "@", a dotted domain, nothing but ASCII. */
export function validEmail(email: string): boolean {
	const trimmed = email.trim();
	return trimmed !== '' && EMAIL_SHAPE.test(trimmed) && ASCII_ONLY.test(trimmed);
}

/**
 * Checks a picker's selection as a whole, together with the images already attached: the
 * count first, then the total size, then the types. Answers the refusal's text, or null.
 */
export function imageSelectionError(
	attached: ReadonlyArray<Pick<File, 'size'>>,
	chosen: ReadonlyArray<Pick<File, 'size' | 'type'>>
): string | null {
	if (attached.length + chosen.length > IMAGE_COUNT_LIMIT) return TOO_MANY_IMAGES;
	const total = [...attached, ...chosen].reduce((sum, file) => sum + file.size, 0);
	if (total > IMAGE_BYTES_LIMIT) return IMAGES_TOO_LARGE;
	if (chosen.some((file) => !(IMAGE_TYPES as readonly string[]).includes(file.type))) {
		return WRONG_IMAGE_TYPE;
	}
	return null;
}

/** "shot.png (12.3 KB)". */
export function imageLabel(file: Pick<File, 'name' | 'size'>): string {
	return `${file.name} (${(file.size / 1024).toFixed(1)} KB)`;
}

/** The operating system as the feedback service files it. */
export function feedbackPlatform(desktop: boolean, system: 'windows' | 'macos' | 'other'): string {
	const word = system === 'windows' ? 'Windows' : system === 'macos' ? 'macOS' : 'Other';
	return `${desktop ? 'Desktop' : 'Web'} · ${word}`;
}

/** The system a browser page runs on, from its user agent. */
export function systemFromUserAgent(userAgent: string): 'windows' | 'macos' | 'other' {
	if (/Windows/i.test(userAgent)) return 'windows';
	if (/Mac OS X|Macintosh/i.test(userAgent)) return 'macos';
	return 'other';
}

export type FeedbackField = 'email' | 'message' | 'images' | 'general';

/** Where a refusal of the service is shown, by its error type. */
export function fieldForErrorType(errorType: string | undefined): FeedbackField {
	switch (errorType) {
		case 'invalid_email':
			return 'email';
		case 'invalid_message':
			return 'message';
		case 'invalid_image':
		case 'feedback_limit':
			return 'images';
		default:
			return 'general';
	}
}
