/**
 * The editor's extension set, in order. The schema built from it holds everything the round
 * trip produces and nothing it cannot write back; the reference schema built from the same
 * list at load is what the incremental serializer checks a live editor against.
 */
import { getSchema, type AnyExtension } from '@tiptap/core';
import BulletList from '@tiptap/extension-bullet-list';
import ListItem from '@tiptap/extension-list-item';
import StarterKit from '@tiptap/starter-kit';
import { markdownImageView, inlineMathView, type ImageViewStorage } from '../views/inlineViews';
import { authoredAttributes } from './authoredAttributes';
import {
	codePaste,
	dataBlockInsert,
	saveAsShortcut,
	searchHighlight,
	suggestionTriggers,
	toolbarTransactionBoundary
} from './behaviours';
import { dataBlock, durableBlock } from './blockNodes';
import { cellCheckbox } from './cellCheckbox';
import { clipboardTextSerializer } from './clipboard';
import { spaceOnlyCode } from './codeSpans';
import { customCursor } from './customCursor';
import { heading, headingBackspace, headingExit } from './headings';
import {
	footnoteReference,
	inlineHtmlComment,
	inlineMath as inlineMathNode,
	markdownImage as markdownImageNode,
	wikiLink
} from './inlineNodes';
import { listBackspace, orderedList } from './lists';
import { authoredEscape, code, link } from './marks';
import { table, tableCell, tableHeader, tableRow } from './tables';
import { codeBlock, taskItem, taskList } from './textBlocks';

export const markdownImage = markdownImageNode.extend<object, ImageViewStorage>({
	addStorage() {
		return { context: null, views: new Set() };
	},
	addNodeView() {
		return markdownImageView(this.storage);
	}
});

export const inlineMath = inlineMathNode.extend({
	addNodeView() {
		return inlineMathView;
	}
});

/** The starter kit without the nodes and marks the set replaces by its own versions. */
export const starterKit = StarterKit.configure({
	codeBlock: false,
	orderedList: false,
	heading: false,
	code: false,
	bulletList: false,
	listItem: false
});

/** Lists hold what markdown lists hold: task items among ordinary ones, and any block first. */
const bulletList = BulletList.extend({ content: '(listItem | taskItem)+' });
const listItem = ListItem.extend({ content: 'block+' });

export const tipexExtensions: AnyExtension[] = [
	wikiLink,
	cellCheckbox,
	dataBlock,
	markdownImage,
	listBackspace,
	orderedList,
	headingExit,
	headingBackspace,
	heading,
	table,
	tableRow,
	tableCell,
	tableHeader,
	codeBlock,
	taskList,
	taskItem,
	link,
	searchHighlight,
	customCursor,
	durableBlock,
	codePaste,
	inlineHtmlComment,
	authoredEscape,
	footnoteReference,
	code,
	inlineMath,
	saveAsShortcut,
	// Behaviours that add no node or mark.
	authoredAttributes,
	spaceOnlyCode,
	clipboardTextSerializer,
	suggestionTriggers,
	dataBlockInsert
];

/** Everything an editor of notes is created with. */
export function editorExtensions(): AnyExtension[] {
	return [starterKit, bulletList, listItem, ...tipexExtensions, toolbarTransactionBoundary];
}

export const referenceSchema = getSchema([starterKit, bulletList, listItem, ...tipexExtensions]);
