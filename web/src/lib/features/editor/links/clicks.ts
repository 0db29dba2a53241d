/**
 * The one handler for clicks on links of a note, in the editor and in the reading view alike.
 * The click is always taken from the browser: the web view never navigates away on its own.
 * What the link asks for is decided by `classifyClickedLink`; this module carries it out
 * through the page's services, handed in so that tests can watch every step.
 */
import type { LocalFile } from '$lib/core/files/db';
import { createResolver } from '$lib/core/files/linkExtraction';
import { DeadlineError, raceDeadline } from '$lib/core/files/backend/native';
import { headingSlug } from '$lib/core/render/headings';
import {
	classifyClickedLink,
	isOpenableName,
	type ClickedLink,
	type LinkClickAction
} from './classify';
import { resolveLinkOnDisk, type DiskProbes } from './diskLinks';

export const LINK_MESSAGES = {
	blocked: "This link can't be opened.",
	unsupported: "This link can't be opened here.",
	dottedPath: 'Links with "." or ".." in a full path aren\'t supported',
	timedOut: 'Link path resolution timed out',
	invalidNote: 'Invalid note link',
	noteNotFound: (target: string) => `Note not found: ${target}`,
	fileNotFound: (link: string) => `File not found: ${link}`
} as const;

/** How long following a link on the disk may take before the user is told. */
export const DISK_LINK_DEADLINE_MS = 2000;

/** The open note, as far as following its links needs it. */
export interface LinkSource {
	id: string;
	folderId: string | null;
	relativePath: string;
	absolutePath: string | null;
}

export interface PendingHeadingSlot<T> {
	set(fileId: string, slug: string): T;
	clear(token: T): void;
}

export interface LinkClickContext<T = unknown> {
	/** "local" for a file of the workspace; the cloud page passes "cloud". */
	mode: 'local' | 'cloud';
	windows: boolean;
	note(): LinkSource | null;
	files(): readonly LocalFile[];
	/** Where ids of the shown document are looked up and scrolled. */
	root(): HTMLElement | null;
	scroller(): HTMLElement | null;
	/** Shows a file of the workspace in the editor (through the store), marked as opened by hand. */
	openFile(fileId: string): Promise<boolean>;
	/** Opens a file outside the workspace's records; `link` is what the user clicked, decoded. */
	openExternalFile(path: string, link: string): Promise<boolean>;
	openUrl(href: string): Promise<void>;
	openCloudNote?(noteId: string): void;
	probes: DiskProbes;
	pendingHeading: PendingHeadingSlot<T>;
	recordAnchorJump?(fileId: string, from: number, to: number): void;
	notify(message: string): void;
}

const LINK_SELECTOR = 'span[data-type="wikiLink"], a[href]';

/** The link a click landed on, with the element that carries it. */
export function linkAt(target: EventTarget | null): { element: Element; link: ClickedLink } | null {
	const start =
		target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
	const element = start?.closest(LINK_SELECTOR);
	if (!element) return null;
	if (element.getAttribute('data-type') === 'wikiLink') {
		const target = element.getAttribute('data-target') ?? element.textContent ?? '';
		return {
			element,
			link: { type: 'wiki', target, heading: element.getAttribute('data-heading') || null }
		};
	}
	return { element, link: { type: 'anchor', href: element.getAttribute('href') ?? '' } };
}

function elementWithId(root: HTMLElement | null, id: string): HTMLElement | null {
	if (!root || id === '') return null;
	for (const el of Array.from(root.querySelectorAll<HTMLElement>('[id]')))
		if (el.id === id) return el;
	return null;
}

/**
 * Takes a click on a link of the document. Answers true when the click was a link's (its
 * default action is then prevented), false when it is left to others.
 */
export function handleLinkClick<T>(event: MouseEvent, context: LinkClickContext<T>): boolean {
	if (event.defaultPrevented || event.button !== 0) return false;
	const found = linkAt(event.target);
	if (!found) return false;
	const root = context.root();
	if (root && !root.contains(found.element)) return false;
	event.preventDefault();
	event.stopPropagation();
	void followLink(found.link, context).catch((error) => {
		console.error('[links] following a link failed:', error);
	});
	return true;
}

/** Carries out what a clicked link asks for. */
export async function followLink<T>(
	link: ClickedLink,
	context: LinkClickContext<T>
): Promise<void> {
	const action = classifyClickedLink(link, { windows: context.windows });
	await perform(action, context);
}

async function perform<T>(action: LinkClickAction, context: LinkClickContext<T>): Promise<void> {
	switch (action.kind) {
		case 'none':
			return;
		case 'wiki':
			return followWikiLink(action.target, action.heading, context);
		case 'fragment':
			return jumpToFragment(action.id, context);
		case 'note':
			if (action.noteId === null) return context.notify(LINK_MESSAGES.invalidNote);
			if (context.openCloudNote) {
				context.scroller()?.scrollTo({ top: 0 });
				return context.openCloudNote(action.noteId);
			}
			return context.notify(LINK_MESSAGES.unsupported);
		case 'blocked':
			console.warn(
				'[links] Refusing to open a blocked-scheme link from note content:',
				action.href
			);
			return context.notify(LINK_MESSAGES.blocked);
		case 'external':
			return context.openUrl(action.href);
		case 'dotted-absolute':
			return context.notify(LINK_MESSAGES.dottedPath);
		case 'absolute':
			await context.openExternalFile(action.path, action.path);
			return;
		case 'relative':
			return followRelativeLink(action, context);
		case 'unsupported':
			return context.notify(LINK_MESSAGES.unsupported);
	}
}

async function followWikiLink<T>(
	target: string,
	heading: string | null,
	context: LinkClickContext<T>
): Promise<void> {
	const note = context.note();
	if (context.mode !== 'local') return context.notify(LINK_MESSAGES.unsupported);
	const found = createResolver([...context.files()]).wikilink(target, note?.folderId ?? null);
	if (!found) return context.notify(LINK_MESSAGES.noteNotFound(target));
	const slug = heading ? headingSlug(heading) : null;
	if (note && found.id === note.id) {
		if (slug) elementWithId(context.root(), slug)?.scrollIntoView({ block: 'start' });
		return;
	}
	await openWithHeading(found.id, slug, context);
}

async function openWithHeading<T>(
	fileId: string,
	slug: string | null,
	context: LinkClickContext<T>
): Promise<void> {
	const token = slug ? context.pendingHeading.set(fileId, slug) : null;
	let opened = false;
	try {
		opened = await context.openFile(fileId);
	} finally {
		if (!opened && token !== null) context.pendingHeading.clear(token);
	}
}

function jumpToFragment<T>(id: string, context: LinkClickContext<T>): void {
	const element = elementWithId(context.root(), id);
	if (!element) return;
	const scroller = context.scroller();
	const from = scroller?.scrollTop ?? 0;
	element.scrollIntoView({ block: 'start' });
	const note = context.note();
	if (context.mode === 'local' && scroller && note)
		context.recordAnchorJump?.(note.id, from, scroller.scrollTop);
}

async function followRelativeLink<T>(
	action: Extract<LinkClickAction, { kind: 'relative' }>,
	context: LinkClickContext<T>
): Promise<void> {
	const note = context.note();
	if (context.mode !== 'local' || !note) return context.notify(LINK_MESSAGES.unsupported);
	if (note.folderId !== null) {
		const source = context.files().find((f) => f.id === note.id);
		const hit = source ? createResolver([...context.files()]).relative(source, action.path) : null;
		if (hit) {
			const slug = action.fragment ? action.fragment : null;
			return openWithHeading(hit.id, slug, context);
		}
	}
	if (!isOpenableName(action.decoded) || !note.absolutePath)
		return context.notify(LINK_MESSAGES.unsupported);
	let path: string | null;
	try {
		path = await raceDeadline(
			resolveLinkOnDisk(note.absolutePath, action.decoded, context.probes),
			DISK_LINK_DEADLINE_MS,
			LINK_MESSAGES.timedOut
		);
	} catch (error) {
		if (error instanceof DeadlineError) return context.notify(LINK_MESSAGES.timedOut);
		console.warn('[links] resolving a link on disk failed:', error);
		path = null;
	}
	if (path === null) return context.notify(LINK_MESSAGES.fileNotFound(action.decoded));
	await context.openExternalFile(path, action.decoded);
}
