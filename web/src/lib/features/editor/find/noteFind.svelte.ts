/**
 * Find in the note, wired to one editor. The query comes from the find bar, or from the address
 * when the note was opened from a content search ("q", with "jump" asking for the first match):
 * the query's free text, its filters left out. The controller finds and steps; this decides when
 * it searches again.
 */
import { untrack } from 'svelte';
import { get } from 'svelte/store';
import type { Editor } from '@tiptap/core';
import { page } from '$app/state';
import { queryFreeText } from '$lib/core/search/query';
import { createFindController, type FindController } from '$lib/features/find/findController';
import { normaliseFindQuery } from '$lib/features/find/findQuery';
import { findHandoff } from '$lib/features/search/findHandoff';
import type { NoteView } from '../noteView';

export interface NoteFindHost extends Pick<
	NoteView,
	'mode' | 'previewing' | 'scroller' | 'readingSection' | 'editorHost'
> {
	editor(): Editor | null;
	panelOwnsKeyboard(): boolean;
	/** The route's count of find requests (see the editor's `findRequest`). */
	requests(): number;
}

export class NoteFind {
	query = $state(queryFreeText(page.url.searchParams.get('q') ?? ''));
	/** The query came with the address (a content search) rather than from the bar. */
	fromAddress = $state(page.url.searchParams.has('q'));
	barOpen = $state(false);
	/** Raised to put the keyboard into the bar. */
	focusRequest = $state(0);
	// Set when a search was ended, so the reading view drops its marks until the next search.
	#ended = $state(false);
	#appliedKey: string | null = null;
	/** The reading view marks its own matches and reports their count. */
	readonly readingQuery = $derived(this.#ended ? '' : normaliseFindQuery(this.query));
	readonly controller: FindController;

	constructor(host: NoteFindHost) {
		this.controller = createFindController({
			editor: host.editor,
			isReadingMode: () => host.mode() === 'reading' || host.previewing(),
			scrollContainer: host.scroller,
			stickyChrome: () => null,
			query: () => this.query,
			shouldJumpToMatch: () => this.fromAddress && page.url.searchParams.has('jump'),
			findBarOpen: () => this.barOpen,
			panelOwnsKeyboard: host.panelOwnsKeyboard,
			retireFindBar: () => (this.barOpen = false),
			rearmQueryWatch: () => {
				this.#appliedKey = null;
				this.#ended = true;
			},
			stripSearchFromUrl: () => {
				this.fromAddress = false;
				// eslint-disable-next-line svelte/prefer-svelte-reactivity -- a copy to write back, read by nothing
				const url = new URL(location.href);
				for (const name of ['q', 'jump', 'highlight']) url.searchParams.delete(name);
				history.replaceState(history.state, '', url);
			}
		});
		const find = this.controller;

		// A new query, or a switch between reading and editing, searches again.
		$effect(() => {
			const key = `${host.mode()}\u0000${this.query}`;
			if (key === this.#appliedKey) return;
			this.#appliedKey = key;
			untrack(() => {
				this.#ended = false;
				find.scheduleSearchApply();
			});
		});

		// Only requests raised while this note is open count: the route's counter outlives the note.
		let seenRequest = untrack(() => host.requests());
		$effect(() => {
			if (host.requests() === seenRequest) return;
			seenRequest = host.requests();
			untrack(() => {
				// The sidebar's query, when there is one, seeds the bar.
				const seeded = get(findHandoff).text;
				if (seeded !== '') this.query = seeded;
				this.barOpen = true;
				this.focusRequest += 1;
				if (this.#appliedKey !== null) return;
				this.#appliedKey = `${host.mode()}\u0000${this.query}`;
				this.#ended = false;
				find.scheduleSearchApply();
			});
		});

		// The same note reached again from a search result: its query is searched anew, or, when it
		// is the query already shown, the first match is jumped to.
		let seenUrl = untrack(() => page.url);
		$effect(() => {
			const url = page.url;
			if (url === seenUrl) return;
			seenUrl = url;
			const q = url.searchParams.get('q');
			if (q === null) return;
			untrack(() => {
				this.fromAddress = true;
				const next = queryFreeText(q);
				if (normaliseFindQuery(next) !== normaliseFindQuery(this.query)) this.query = next;
				else if (this.#appliedKey === null || this.#ended) {
					this.#appliedKey = `${host.mode()}\u0000${this.query}`;
					this.#ended = false;
					find.scheduleSearchApply({ forceJump: url.searchParams.has('jump') });
				} else if (url.searchParams.has('jump')) find.scheduleSearchJump(50);
			});
		});

		// A preview shows other text: the search runs again over it, and again once it ends.
		let searchedPreview = false;
		$effect(() => {
			const now = host.previewing();
			if (now === searchedPreview) return;
			searchedPreview = now;
			untrack(() => {
				if (normaliseFindQuery(this.query) && !this.#ended)
					find.scheduleSearchReapply(100, { forceJump: true });
			});
		});

		// The scroll-bar markers follow the layout of the pane and of the note in it.
		$effect(() => {
			const elements = [host.scroller(), host.readingSection(), host.editorHost()].filter(
				(element): element is HTMLElement => !!element
			);
			return find.followLayout(elements);
		});
	}

	/**
	 * The first pass ran before the note was laid out; a second one places the markers and the
	 * jump where the note ended up.
	 */
	searchAgainOnceLaidOut(): void {
		if (normaliseFindQuery(this.query)) this.controller.scheduleSearchReapply(200);
	}
}
