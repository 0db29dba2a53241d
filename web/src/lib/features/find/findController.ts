/**
 * One note's find state: the query applied to the editor (or counted by the reading view), the
 * count, the current match, stepping, scroll-bar markers and the window keys. Every delay runs
 * on the controller's own timers so a new query or the page's end cancels all of them at once.
 */
import type { Editor } from '@tiptap/core';
import { writable, type Readable } from 'svelte/store';
import {
	comfortDistance,
	markerFor,
	mergeMarkers,
	sampleMatchIndices,
	type MarkerStep,
	type ScrollGeometry,
	type ScrollMarker
} from '$lib/core/versions/markers';
import { findBarKeyEvents, normaliseFindQuery } from './findQuery';
import { searchMatchCount } from './searchHighlight';

export interface ScrollBounds {
	top: number;
	right: number;
	height: number;
}

export interface FindState {
	markers: ScrollMarker[];
	matchCount: number;
	currentMatchIndex: number;
	countQuery: string;
	scrollBounds: ScrollBounds | null;
	markerStep: { key: string; index: number } | null;
}

export interface FindControllerHost {
	editor: () => Editor | null;
	isReadingMode: () => boolean;
	scrollContainer: () => HTMLElement | null;
	stickyChrome: () => HTMLElement | null;
	query: () => string;
	shouldJumpToMatch: () => boolean;
	findBarOpen: () => boolean;
	panelOwnsKeyboard: () => boolean;
	retireFindBar: () => void;
	rearmQueryWatch: () => void;
	stripSearchFromUrl: () => void;
	/** Apple systems step with Cmd+G; everywhere else Ctrl+G. */
	isApple?: boolean;
}

const APPLY_DELAY = 120;
const COUNT_DELAY = 50;
const ARM_DELAY = 300;
const MARKER_DEBOUNCE = 150;

const emptyState = (): FindState => ({
	markers: [],
	matchCount: 0,
	currentMatchIndex: -1,
	countQuery: '',
	scrollBounds: null,
	markerStep: null
});

/** Identifies a marker across recalculations, so clicking it again cycles its steps. */
export function markerStepKey(marker: ScrollMarker): string {
	return `${marker.matchIndex}:${marker.steps?.length ?? 1}`;
}

export type FindController = ReturnType<typeof createFindController>;

export function createFindController(host: FindControllerHost) {
	let state = emptyState();
	const store = writable(state);
	const timers = new Set<ReturnType<typeof setTimeout>>();
	let markerTimer: ReturnType<typeof setTimeout> | null = null;
	let armed = false;

	function update(patch: Partial<FindState>): void {
		state = { ...state, ...patch };
		store.set(state);
	}

	function later(delay: number, run: () => void): void {
		const timer = setTimeout(() => {
			timers.delete(timer);
			run();
		}, delay);
		timers.add(timer);
	}

	function cancelPendingSearchPasses(): void {
		for (const timer of timers) clearTimeout(timer);
		timers.clear();
		if (markerTimer) clearTimeout(markerTimer);
		markerTimer = null;
	}

	function clearEditorDecorations(): void {
		const editor = host.editor();
		if (editor && !editor.isDestroyed) editor.commands.clearSearch();
	}

	function highlighted(): HTMLElement[] {
		const container = host.scrollContainer();
		return container ? [...container.querySelectorAll<HTMLElement>('.search-highlight')] : [];
	}

	function scrollToElement(element: HTMLElement): void {
		const container = host.scrollContainer();
		if (!container) return;
		const top =
			element.getBoundingClientRect().top -
			container.getBoundingClientRect().top +
			container.scrollTop -
			comfortDistance(container.clientHeight);
		container.scrollTo({ top: Math.max(top, 0), behavior: 'smooth' });
	}

	function scrollToMatch(index: number): void {
		const elements = highlighted();
		if (elements.length === 0) return;
		const at = Math.min(Math.max(index, 0), elements.length - 1);
		update({ currentMatchIndex: at });
		scrollToElement(elements[at]!);
	}

	function scheduleSearchApply(options: { forceJump?: boolean } = {}): void {
		cancelPendingSearchPasses();
		armed = false;
		const query = normaliseFindQuery(host.query());
		if (!query) {
			update({ ...emptyState() });
			clearEditorDecorations();
			return;
		}
		update({ currentMatchIndex: -1, markerStep: null });
		later(APPLY_DELAY, () => {
			const editor = host.editor();
			if (host.isReadingMode()) {
				// The reading view counts and marks on its own; a forced jump goes to its first mark.
				clearEditorDecorations();
				if (options.forceJump)
					later(COUNT_DELAY, () => {
						recalculateMarkers();
						scrollToMatch(0);
					});
			} else if (editor && !editor.isDestroyed) {
				editor.commands.setSearchTerm(query);
				later(COUNT_DELAY, () => {
					if (normaliseFindQuery(host.query()) !== query || editor.isDestroyed) return;
					update({ matchCount: searchMatchCount(editor.state), countQuery: query });
					recalculateMarkers();
					if (options.forceJump || host.shouldJumpToMatch()) scrollToMatch(0);
				});
			}
			later(ARM_DELAY, () => (armed = true));
		});
	}

	function scheduleSearchReapply(delay: number, options: { forceJump?: boolean } = {}): void {
		later(delay, () => scheduleSearchApply(options));
	}

	function scheduleSearchJump(delay: number): void {
		later(delay, () => scrollToMatch(0));
	}

	function discardSearchMarkers(): void {
		update({ markers: [], scrollBounds: null, markerStep: null });
	}

	function measureMarkers(): void {
		const container = host.scrollContainer();
		if (!container || !normaliseFindQuery(host.query())) return discardSearchMarkers();
		const box = container.getBoundingClientRect();
		const chrome = host.stickyChrome()?.getBoundingClientRect();
		const covered = chrome
			? Math.min(Math.max(chrome.bottom - box.top, 0), container.clientHeight)
			: 0;
		if (container.scrollHeight <= container.clientHeight || covered >= container.clientHeight)
			return discardSearchMarkers();
		const g: ScrollGeometry = {
			clientHeight: container.clientHeight,
			scrollHeight: container.scrollHeight,
			covered,
			thumbMin: 0
		};
		const elements = highlighted();
		const markers = sampleMatchIndices(elements.length).map((index) => {
			const rect = elements[index]!.getBoundingClientRect();
			const top = rect.top - box.top + container.scrollTop;
			return markerFor(top, top + rect.height, index, g);
		});
		update({
			markers: mergeMarkers(markers, g),
			scrollBounds: {
				top: box.top + covered,
				right: window.innerWidth - box.right,
				height: container.clientHeight - covered
			}
		});
	}

	function recalculateMarkers(): void {
		if (markerTimer) clearTimeout(markerTimer);
		markerTimer = setTimeout(() => {
			markerTimer = null;
			measureMarkers();
		}, MARKER_DEBOUNCE);
	}

	/**
	 * Measures the markers again whenever one of `elements` changes size (the window, the pane,
	 * the note's content), while a search has a count. Answers the function that stops it.
	 */
	function followLayout(elements: Element[]): () => void {
		if (typeof ResizeObserver === 'undefined' || elements.length === 0) return () => {};
		const observer = new ResizeObserver(() => {
			if (state.countQuery !== '') recalculateMarkers();
		});
		for (const element of elements) observer.observe(element);
		return () => observer.disconnect();
	}

	function clearSearchHighlight(): void {
		const barWasOpen = host.findBarOpen();
		host.retireFindBar();
		cancelPendingSearchPasses();
		armed = false;
		update(emptyState());
		clearEditorDecorations();
		host.rearmQueryWatch();
		if (!barWasOpen) host.stripSearchFromUrl();
	}

	function closeFindBar(): void {
		host.retireFindBar();
		const editor = host.editor();
		// Focused at once: a deferred focus could land after the bar was opened again and take
		// the keyboard from it.
		if (editor && !editor.isDestroyed && !host.isReadingMode()) editor.view.focus();
	}

	function jumpToNextMatch(): void {
		const elements = highlighted();
		if (elements.length === 0) return;
		scrollToMatch((state.currentMatchIndex + 1) % elements.length);
	}

	function jumpToPreviousMatch(): void {
		const elements = highlighted();
		if (elements.length === 0) return;
		const index = Math.min(state.currentMatchIndex, elements.length - 1);
		scrollToMatch(index <= 0 ? elements.length - 1 : index - 1);
	}

	function handleSearchMarkerClick(marker: ScrollMarker): void {
		const key = markerStepKey(marker);
		const steps: MarkerStep[] = marker.steps ?? [
			{ matchIndex: marker.matchIndex, scrollTarget: marker.scrollTarget }
		];
		const index = state.markerStep?.key === key ? (state.markerStep.index + 1) % steps.length : 0;
		const step = steps[index]!;
		update({
			markerStep: { key, index },
			currentMatchIndex: Math.min(step.matchIndex, Math.max(state.matchCount - 1, 0))
		});
		host.scrollContainer()?.scrollTo({ top: step.scrollTarget, behavior: 'smooth' });
	}

	function reportStaticSearchMatches(query: string, count: number): void {
		const normalised = normaliseFindQuery(query);
		if (!normalised || normalised !== normaliseFindQuery(host.query())) return;
		update({ matchCount: count, countQuery: normalised });
		recalculateMarkers();
		if (host.shouldJumpToMatch()) scrollToMatch(0);
	}

	function handleEditorClick(): void {
		if (host.findBarOpen() || armed) clearSearchHighlight();
	}

	function handleSearchKeydown(event: KeyboardEvent): void {
		// Keys typed in the find bar are the bar's own (Escape there only closes it).
		if (event.isComposing || findBarKeyEvents.has(event) || host.panelOwnsKeyboard()) return;
		if (!normaliseFindQuery(host.query()) && !host.findBarOpen()) return;
		if (event.key === 'Escape') {
			event.preventDefault();
			clearSearchHighlight();
			return;
		}
		if (state.matchCount < 1) return;
		const mod = host.isApple ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
		const next = event.key === 'F3' || (mod && !event.altKey && event.key.toLowerCase() === 'g');
		if (!next) return;
		event.preventDefault();
		if (event.shiftKey) jumpToPreviousMatch();
		else jumpToNextMatch();
	}

	return {
		subscribe: store.subscribe as Readable<FindState>['subscribe'],
		scheduleSearchApply,
		scheduleSearchReapply,
		scheduleSearchJump,
		cancelPendingSearchPasses,
		clearSearchHighlight,
		closeFindBar,
		jumpToNextMatch,
		jumpToPreviousMatch,
		handleSearchMarkerClick,
		reportStaticSearchMatches,
		recalculateStaticSearchMarkers: recalculateMarkers,
		followLayout,
		discardSearchMarkers,
		handleEditorClick,
		handleSearchKeydown
	};
}
