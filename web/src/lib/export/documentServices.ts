// What a PDF or Word export reaches outside itself: pictures, diagrams, the save and the clock,
// replaceable in tests.
import {
	defaultExportImageServices,
	renderDiagramForExport,
	type ExportImage,
	type ExportImageServices
} from './exportImages';
import { saveExportedFile, type SaveOutcome, type SaveRequest } from './exportSave';

export interface DocumentExportServices {
	images: ExportImageServices;
	renderDiagram(source: string): Promise<ExportImage | null>;
	save(request: SaveRequest): Promise<SaveOutcome>;
	now(): Date;
}

export const defaultDocumentExportServices: DocumentExportServices = {
	images: defaultExportImageServices,
	renderDiagram: (source) => renderDiagramForExport(source),
	save: (request) => saveExportedFile(request),
	now: () => new Date()
};
