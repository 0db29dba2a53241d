import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	feedbackOpen,
	fieldForErrorType,
	imageSelectionError,
	messageCounter,
	messageStatus,
	messageWithinLimit,
	validEmail
} from './feedback';
import FeedbackForm from './FeedbackForm.svelte';
import { sendFeedback, type MultipartDeps } from './feedbackRequest';

const EMOJI = '\u{1F600}';
const png = (name: string, size = 10) =>
	new File([new Uint8Array(size)], name, { type: 'image/png' });

function answering(status: number, body: unknown) {
	return vi.fn<typeof fetch>(
		async () =>
			new Response(JSON.stringify(body), {
				status,
				headers: { 'Content-Type': 'application/json' }
			})
	);
}

function deps(fetch: MultipartDeps['fetch'], token: string | null = null): MultipartDeps {
	return { baseUrl: 'http://127.0.0.1:9', fetch, accessToken: () => token };
}

const report = {
	email: '  ann@example.com ',
	message: 'It crashed',
	version: '0.2.0',
	platform: 'Desktop · Other',
	images: [png('a.png'), png('b.png')]
};

describe('feedback rules', () => {
	it('counts code points against the 4,000 limit, with the status lines around it', () => {
		expect(messageWithinLimit(EMOJI.repeat(4000))).toBe(true);
		expect(messageWithinLimit(EMOJI.repeat(4000) + 'x')).toBe(false);
		expect(messageCounter(EMOJI.repeat(3812))).toBe('3,812 / 4,000');
		expect(messageStatus('x'.repeat(3799))).toBe('');
		expect(messageStatus('x'.repeat(3800))).toBe('Approaching the 4,000 character limit.');
		expect(messageStatus('x'.repeat(4001))).toBe('Message exceeds the 4,000 character limit.');
	});

	it.each([
		['ann@example.com', true],
		['  ann@example.com  ', true],
		['a.b+c@mail.example.org', true],
		['jöe@example.com', false],
		['ann@example', false],
		['ann@@example.com', false],
		['an n@example.com', false],
		['ann@.com', false],
		['', false]
	])('address %j valid: %s', (address, valid) => {
		expect(validEmail(address)).toBe(valid);
	});

	it('checks a selection as a whole: count, then total size, then types', () => {
		const eleven = Array.from({ length: 11 }, (_, i) => png(`${i}.png`));
		expect(imageSelectionError([], eleven)).toBe('Attach up to 10 images.');
		expect(imageSelectionError(eleven.slice(0, 9), [png('x.png'), png('y.png')])).toBe(
			'Attach up to 10 images.'
		);
		expect(imageSelectionError([], eleven.slice(0, 10))).toBeNull();
		const big = { size: 6 * 1024 * 1024, type: 'image/png' };
		expect(imageSelectionError([big], [big])).toBe('Images must total at most 10 MB.');
		expect(imageSelectionError([], [{ size: 10 * 1024 * 1024, type: 'image/gif' }])).toBeNull();
		expect(imageSelectionError([], [png('a.png'), { size: 1, type: 'image/svg+xml' }])).toBe(
			'Use PNG, JPEG, WebP or GIF images.'
		);
	});

	it.each([
		['invalid_email', 'email'],
		['invalid_message', 'message'],
		['invalid_image', 'images'],
		['feedback_limit', 'images'],
		['request_failed', 'general'],
		[undefined, 'general']
	] as const)('routes error type %s to %s', (type, field) => {
		expect(fieldForErrorType(type)).toBe(field);
	});
});

describe('the feedback request', () => {
	it('posts the fields in order with one images part per image, and the token when signed in', async () => {
		const fetch = answering(200, { success: true });
		expect(await sendFeedback(report, deps(fetch, 'tok'))).toBeNull();
		const [url, init] = fetch.mock.calls[0]!;
		expect(url).toBe('http://127.0.0.1:9/api/feedback');
		expect(init?.method).toBe('POST');
		expect(init?.headers).toEqual({ Authorization: 'Bearer tok' });
		const form = init?.body as FormData;
		expect([...form.keys()]).toEqual([
			'email',
			'message',
			'version',
			'platform',
			'images',
			'images'
		]);
		expect(form.get('email')).toBe('ann@example.com');
		expect(form.get('platform')).toBe('Desktop · Other');
		expect((form.getAll('images') as File[]).map((file) => file.name)).toEqual(['a.png', 'b.png']);
	});

	it.each([
		[413, {}, 'Images must total at most 10 MB.', 'feedback_limit'],
		[413, { message: 'Too big', error_type: 'invalid_image' }, 'Too big', 'invalid_image'],
		[429, {}, 'Too many requests. Please wait a minute and try again.', 'request_failed'],
		[500, 'not json', 'Feedback could not be sent. Please try again later.', 'request_failed'],
		[400, { message: 'Bad address', error_type: 'invalid_email' }, 'Bad address', 'invalid_email']
	])('HTTP %i %j → %s (%s)', async (status, body, message, errorType) => {
		expect(await sendFeedback(report, deps(answering(status, body)))).toEqual({
			message,
			error_type: errorType
		});
	});

	it('reports a lost connection, a timeout and an answer without success', async () => {
		const offline = vi.fn(async () => {
			throw new TypeError('Failed to fetch');
		});
		const noConnection = {
			message: 'Feedback could not be sent. Check your connection and try again.'
		};
		expect(await sendFeedback(report, deps(offline))).toEqual(noConnection);
		const hanging = vi.fn(
			(_url: RequestInfo | URL, init?: RequestInit) =>
				new Promise<Response>((_resolve, reject) =>
					init?.signal?.addEventListener('abort', () => reject(new Error('aborted')))
				)
		);
		expect(await sendFeedback(report, { ...deps(hanging), timeoutMs: 5 })).toEqual(noConnection);
		expect(await sendFeedback(report, { ...deps(offline), baseUrl: null })).toEqual(noConnection);
		expect(offline).toHaveBeenCalledOnce();
		expect(await sendFeedback(report, deps(answering(200, { success: false })))).toEqual({
			message: 'Feedback could not be sent. Please try again.'
		});
	});
});

describe('FeedbackForm', () => {
	let fetch: ReturnType<typeof answering>;

	function renderForm() {
		feedbackOpen.set(true);
		return render(FeedbackForm, {
			props: {
				context: async () => ({ version: '0.2.0', platform: 'Desktop · Other' }),
				transport: () => deps(fetch)
			}
		});
	}

	const send = () => screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
	const imagesError = () => document.querySelector('.images-error')?.textContent ?? '';

	async function choose(files: File[]) {
		const input = screen.getByLabelText('Attach Images', { selector: 'input' }) as HTMLInputElement;
		Object.defineProperty(input, 'files', { value: files, configurable: true });
		await fireEvent.change(input);
	}

	async function fill(email: string, message: string) {
		await fireEvent.input(screen.getByLabelText('E-mail'), { target: { value: email } });
		await fireEvent.input(screen.getByLabelText('Message'), { target: { value: message } });
	}

	beforeEach(() => {
		fetch = answering(200, { success: true });
		URL.createObjectURL = vi.fn((file: Blob) => `blob:${(file as File).name}`);
		URL.revokeObjectURL = vi.fn();
		HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
			this.setAttribute('open', '');
		};
	});

	afterEach(() => {
		vi.useRealTimers();
		feedbackOpen.set(false);
	});

	it('enables Send for 4,000 emoji and a valid address, not for 4,001 or a non-ASCII address', async () => {
		renderForm();
		await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('E-mail')));
		await fill('ann@example.com', EMOJI.repeat(4000));
		expect(send().disabled).toBe(false);
		expect(screen.getByText('4,000 / 4,000')).toBeTruthy();
		await fill('ann@example.com', EMOJI.repeat(4001));
		expect(send().disabled).toBe(true);
		expect(screen.getByText('Use at most 4,000 characters.')).toBeTruthy();
		await fill('jöe@example.com', 'hello');
		expect(send().disabled).toBe(true);
		expect(screen.getByText('Enter a valid e-mail address.')).toBeTruthy();
	});

	it('refuses eleven images as a whole and lists accepted ones with their size', async () => {
		renderForm();
		await choose(Array.from({ length: 11 }, (_, i) => png(`${i}.png`)));
		expect(imagesError()).toBe('Attach up to 10 images.');
		expect(screen.queryAllByRole('listitem')).toHaveLength(0);
		await choose([png('shot.png', 2150)]);
		expect(imagesError()).toBe('');
		expect(screen.getByText('shot.png (2.1 KB)')).toBeTruthy();
	});

	it('shows a 413 under the images and keeps Send disabled until the images change', async () => {
		fetch = answering(413, {});
		renderForm();
		await fill('ann@example.com', 'Two screenshots');
		await choose([png('a.png'), png('b.png')]);
		await fireEvent.click(send());
		await waitFor(() => expect(imagesError()).toBe('Images must total at most 10 MB.'));
		expect(send().disabled).toBe(true);
		await fireEvent.click(screen.getByRole('button', { name: 'Remove a.png' }));
		expect(imagesError()).toBe('');
		expect(send().disabled).toBe(false);
		expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:a.png');
	});

	it('says "Thanks." after a success and closes 1.2 s later', async () => {
		renderForm();
		await fill('ann@example.com', 'Works well');
		vi.useFakeTimers();
		await fireEvent.click(send());
		for (let turn = 0; turn < 100 && !screen.queryByText('Thanks.'); turn++) {
			await vi.advanceTimersByTimeAsync(0);
		}
		expect(screen.getByText('Thanks.')).toBeTruthy();
		vi.advanceTimersByTime(1199);
		expect(get(feedbackOpen)).toBe(true);
		vi.advanceTimersByTime(1);
		expect(get(feedbackOpen)).toBe(false);
	});

	it('closes an untouched form on Escape, and asks before discarding a typed message', async () => {
		const untouched = renderForm();
		await fireEvent.keyDown(window, { key: 'Escape' });
		expect(get(feedbackOpen)).toBe(false);
		untouched.unmount();

		renderForm();
		await fill('', 'half a thought');
		await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
		expect(get(feedbackOpen)).toBe(true);
		expect(screen.getByText('Discard feedback?')).toBeTruthy();
		expect(screen.getByText('Your message and chosen images will be discarded.')).toBeTruthy();
		await fireEvent.keyDown(window, { key: 'Escape' });
		expect(screen.queryByText('Discard feedback?')).toBeNull();
		expect(get(feedbackOpen)).toBe(true);
		await fireEvent.click(screen.getByRole('button', { name: 'Close feedback' }));
		await fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
		expect(get(feedbackOpen)).toBe(false);
	});

	it('swallows program shortcuts while it is open', async () => {
		renderForm();
		const listener = vi.fn();
		document.addEventListener('keydown', listener);
		const event = new KeyboardEvent('keydown', {
			key: 'n',
			ctrlKey: true,
			bubbles: true,
			cancelable: true
		});
		screen.getByLabelText('Message').dispatchEvent(event);
		expect(event.defaultPrevented).toBe(true);
		screen
			.getByLabelText('Message')
			.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
		expect(listener).not.toHaveBeenCalled();
		document.removeEventListener('keydown', listener);
	});
});
